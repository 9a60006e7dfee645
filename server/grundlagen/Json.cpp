/*
 * Serialises, parses and stores JSON. leseJsonDatei turns the outcomes of reading and parsing into
 * three states, leseJsonObjektFuerAenderung maps them for read-modify-write updates, and
 * schreibeJsonDatei writes through jsonText and a whole-file replacement.
 */
#include "grundlagen/Json.h"

#include <stdexcept>
#include <system_error>

namespace nevlo {

std::string jsonText(const Json& wert) {
    const std::string roh = wert.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Outside strings, JSON text never contains "/", so every one of them is inside a string.
    std::string text;
    text.reserve(roh.size() + 16);
    for (const char zeichen : roh) {
        // Prefixing a backslash yields the valid escape "\/", so "a/b" becomes "a\/b".
        if (zeichen == '/') text += '\\';
        text += zeichen;
    }
    return text;
}

std::optional<Json> jsonLesen(std::string_view text) {
    // With no callback and exceptions off, malformed input yields a discarded value instead of
    // throwing.
    Json wert = Json::parse(text.begin(), text.end(), nullptr, false);
    if (wert.is_discarded()) return std::nullopt;
    return wert;
}

JsonDatei leseJsonDatei(const std::filesystem::path& pfad) {
    std::optional<std::string> text;
    try {
        text = leseDatei(pfad);
    } catch (const std::system_error&) {
        return {JsonDatei::Zustand::Unlesbar, {}};
    }
    if (!text) return {JsonDatei::Zustand::Fehlt, {}};
    auto wert = jsonLesen(*text);
    if (!wert) return {JsonDatei::Zustand::Unlesbar, {}};
    return {JsonDatei::Zustand::Gelesen, std::move(*wert)};
}

Json leseJsonObjektFuerAenderung(const std::filesystem::path& pfad) {
    JsonDatei datei = leseJsonDatei(pfad);
    switch (datei.zustand) {
        case JsonDatei::Zustand::Fehlt:
            return Json::object();
        case JsonDatei::Zustand::Gelesen:
            if (datei.wert.is_object()) return std::move(datei.wert);
            break;
        case JsonDatei::Zustand::Unlesbar:
            break;
    }
    // Only the file name goes into the message, not the full path.
    throw std::runtime_error("Datei unlesbar: " + pfad.filename().string());
}

void schreibeJsonDatei(const std::filesystem::path& pfad, const Json& wert,
                       GanzeDatei::Neuname neuname) {
    schreibeGanzeDatei(pfad, jsonText(wert), 0600, neuname);
}

}  // namespace nevlo

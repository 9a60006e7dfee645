#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "grundlagen/Datei.h"

namespace nevlo {

using Json = nlohmann::json;

// The one writer of JSON text for answers and files: UTF-8 with non-ASCII characters unescaped,
// invalid UTF-8 replaced by U+FFFD, "/" written as "\/" (so the text can stand inside a <script>
// element), empty objects as {}.
std::string jsonText(const Json& wert);

// Parses outside input; nullopt when it is not JSON.
std::optional<Json> jsonLesen(std::string_view text);

// A JSON file as read from disk.
struct JsonDatei {
    enum class Zustand {
        Fehlt,     // no such file: the caller uses its default
        Gelesen,   // `wert` holds the content
        Unlesbar,  // exists but cannot be read or parsed: never replace it with a default
    };
    Zustand zustand = Zustand::Fehlt;
    Json wert;
};

JsonDatei leseJsonDatei(const std::filesystem::path& pfad);

// An object from a JSON file, for updates: missing gives an empty object; a file that cannot be
// read, cannot be parsed or holds no object throws std::runtime_error.
Json leseJsonObjektFuerAenderung(const std::filesystem::path& pfad);

// Writes `wert` whole (see GanzeDatei) as compact JSON with permission 0600.
void schreibeJsonDatei(const std::filesystem::path& pfad, const Json& wert,
                       GanzeDatei::Neuname neuname = GanzeDatei::Neuname::Gemeinsam);

}  // namespace nevlo

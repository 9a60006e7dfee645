/*
 * Builds answers in the frame's JSON envelope and keeps headers as an ordered list of name and
 * value pairs, matched without regard to case. erfolg() and fehler() add ok (and fehler) to the
 * given object. json() then sets the content type and serializes the object. statusText() gives
 * the reason phrase for a status code.
 */
#include "rahmen/Antwort.h"

#include <algorithm>

#include "grundlagen/Text.h"

namespace nevlo {

Antwort Antwort::json(const Json& objekt, int status) {
    Antwort antwort;
    antwort.status = status;
    antwort.setzeKopf("Content-Type", "application/json; charset=utf-8");
    antwort.koerper = jsonText(objekt);
    return antwort;
}

Antwort Antwort::erfolg(Json felder) {
    // Set after the caller's keys, so an ok key already in felder is overwritten with true.
    felder["ok"] = true;
    return json(felder);
}

Antwort Antwort::fehler(std::string_view text, int status, Json weitere) {
    weitere["ok"] = false;
    // Likewise, ok and fehler replace keys of the same name in weitere.
    weitere["fehler"] = text;
    return json(weitere, status);
}

Antwort Antwort::leer(int status) {
    Antwort antwort;
    antwort.status = status;
    return antwort;
}

void Antwort::setzeKopf(std::string_view name, std::string_view wert) {
    // Removing every match regardless of case before appending leaves exactly one header of that
    // name, now at the end of the list.
    std::erase_if(kopfzeilen,
                  [&](const auto& zeile) { return gleichOhneGross(zeile.first, name); });
    fuegeKopfHinzu(name, wert);
}

void Antwort::fuegeKopfHinzu(std::string_view name, std::string_view wert) {
    kopfzeilen.emplace_back(name, wert);
}

std::string Antwort::kopf(std::string_view name) const {
    const auto zeile = std::find_if(kopfzeilen.begin(), kopfzeilen.end(),
                                    [&](const auto& z) { return gleichOhneGross(z.first, name); });
    // The first pair in insertion order wins; an absent header gives an empty string, the same as
    // an empty value.
    return zeile == kopfzeilen.end() ? std::string() : zeile->second;
}

std::string_view statusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Content Too Large";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        // Any other code gets the generic phrase, so cgiAusgabe writes 418 as "Status: 418
        // Status".
        default:
            return "Status";
    }
}

}  // namespace nevlo

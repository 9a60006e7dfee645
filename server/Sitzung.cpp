/*
 * Keeps sign-in sessions as one JSON file per session in the "sitzungen" folder, named by the
 * SHA-256 hex of the cookie's random token, and builds the matching cookie lines. anlegen() stores
 * the user id, the master key packed with the key datenordner_ gives for that token, and the
 * times. lesen() finds the token in the Cookie header and deletes the file of an expired, idle or
 * stale session. For a live session it unpacks the master key and from time to time pushes the
 * expiry forward. geraete() and geraetAbmelden() scan the same folder for one user's files.
 */
#include "Sitzung.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "Verpackung.h"
#include "grundlagen/Datei.h"
#include "grundlagen/Text.h"
#include "grundlagen/Zeit.h"

namespace nevlo {

namespace {

// `jetztSekunden` is the instant `ablauf` was reckoned from: reading the clock again could pass a
// second and give a Max-Age one short of the lifetime.
std::string cookie(std::string_view wert, std::int64_t ablauf, std::int64_t jetztSekunden,
                   bool https) {
    // Path=/, HttpOnly and SameSite=Strict are always set; Secure only when the request came over
    // HTTPS.
    std::string zeile(Sitzungen::cookieName);
    zeile += "=";
    zeile += wert;
    zeile += "; Expires=" + httpDatum(ablauf);
    // Clamped at zero: abmelden passes an expiry an hour in the past, which gives Max-Age=0 and
    // makes the browser drop the cookie.
    zeile += "; Max-Age=" + std::to_string(std::max<std::int64_t>(0, ablauf - jetztSekunden));
    zeile += "; Path=/; HttpOnly; SameSite=Strict";
    if (https) zeile += "; Secure";
    return zeile;
}

// Missing or non-numeric fields read as 0, so a session without "ablauf" counts as expired in
// lesen.
std::int64_t zahlIn(const Json& datensatz, const char* schluessel) {
    const auto wert = datensatz.find(schluessel);
    return wert != datensatz.end() && wert->is_number() ? wert->get<std::int64_t>() : 0;
}

void entferne(const std::filesystem::path& datei) {
    std::error_code fehler;
    std::filesystem::remove(datei, fehler);
}

// Session files are written without a lock: each writer its own new file, the last rename wins,
// and a reader never sees half a file.
void schreibeSitzung(const std::filesystem::path& datei, const Json& sitzung) {
    schreibeJsonDatei(datei, sitzung, GanzeDatei::Neuname::Eindeutig);
}

}  // namespace

Sitzungen::Sitzungen(const Datenordner& datenordner, const Konfiguration& konfiguration,
                     const Benutzerspeicher& benutzer)
    : datenordner_(datenordner), konfiguration_(konfiguration), benutzer_(benutzer) {}

// Walks the ';'-separated pairs and returns the first value named cookieName that is exactly 64
// lower-case hex characters; a pair with that name but another value is skipped and the search
// goes on.
std::optional<std::string> Sitzungen::token(std::string_view cookieKopf) {
    while (!cookieKopf.empty()) {
        const auto ende = cookieKopf.find(';');
        const std::string_view paar = trimme(cookieKopf.substr(0, ende));
        cookieKopf =
            ende == std::string_view::npos ? std::string_view{} : cookieKopf.substr(ende + 1);
        const auto gleich = paar.find('=');
        if (gleich == std::string_view::npos || trimme(paar.substr(0, gleich)) != cookieName)
            continue;
        const std::string_view wert = trimme(paar.substr(gleich + 1));
        if (istKleinHex(wert, 64)) return std::string(wert);
    }
    return std::nullopt;
}

std::optional<GeleseneSitzung> Sitzungen::lesen(const Sitzungsanfrage& anfrage) const {
    const auto gefunden = token(anfrage.cookieKopf);
    if (!gefunden) return std::nullopt;
    const std::string id = sha256Hex(*gefunden);
    const auto datei = datenordner_ / "sitzungen" / (id + ".json");
    const JsonDatei gelesen = leseJsonDatei(datei);
    // Only a missing file ends without deleting; an unreadable, malformed or expired one is
    // removed below.
    if (gelesen.zustand == JsonDatei::Zustand::Fehlt) return std::nullopt;
    const std::int64_t jetztSekunden = jetzt();
    Json sitzung = gelesen.wert;
    if (gelesen.zustand != JsonDatei::Zustand::Gelesen || !sitzung.is_object() ||
        zahlIn(sitzung, "ablauf") <= jetztSekunden) {
        entferne(datei);
        return std::nullopt;
    }

    const std::int64_t leerlaufMinuten = konfiguration_.zahl("abmelden_nach_minuten");
    const std::int64_t benutzt =
        sitzung.contains("benutzt") ? zahlIn(sitzung, "benutzt") : zahlIn(sitzung, "erstellt");
    // With abmelden_nach_minuten = 30, a session unused for more than 1800 seconds is deleted; 0
    // or less turns the idle limit off.
    if (leerlaufMinuten > 0 && jetztSekunden - benutzt > leerlaufMinuten * 60) {
        entferne(datei);
        return std::nullopt;
    }

    Bytes schluessel = datenordner_.sitzungsSchluessel(*gefunden);
    auto hauptschluessel = auspacken(sitzung.value("haupt", Json()), schluessel);
    sicherLoeschen(schluessel);
    const std::string benutzerId = sitzung.value("benutzer", std::string());
    std::optional<Benutzer> benutzer;
    if (hauptschluessel && Benutzerspeicher::istGueltigeId(benutzerId)) {
        benutzer = benutzer_.laden(benutzerId);
    }
    // The user is loaded only when the key unpacked and the id is valid. A missing user, a user
    // whose gesperrt() is true, or one whose stand() is later than the session's creation deletes
    // the session.
    if (!benutzer || benutzer->gesperrt() || benutzer->stand() > zahlIn(sitzung, "erstellt")) {
        entferne(datei);
        return std::nullopt;
    }

    bool geaendert = false;
    // "benutzt" is rewritten at most about once a minute and only while the idle limit is on, so
    // most requests write nothing.
    if (leerlaufMinuten > 0 && jetztSekunden - benutzt > 60) {
        sitzung["benutzt"] = jetztSekunden;
        geaendert = true;
    }
    std::optional<std::string> neuesCookie;
    // More than an hour after the last renewal the expiry moves to now plus lebensdauer, and a
    // fresh cookie with the same token is sent; with sitzung_tage = 7 that is now + 604,800 s.
    if (jetztSekunden - zahlIn(sitzung, "zuletzt") > 3600) {
        const std::int64_t ablauf = jetztSekunden + lebensdauer();
        sitzung["ip"] = anfrage.klientAdresse;
        sitzung["zuletzt"] = jetztSekunden;
        sitzung["ablauf"] = ablauf;
        neuesCookie = cookie(*gefunden, ablauf, jetztSekunden, anfrage.https);
        geaendert = true;
    }
    if (geaendert) schreibeSitzung(datei, sitzung);
    return GeleseneSitzung{std::move(*benutzer), std::move(*hauptschluessel), id,
                           std::move(neuesCookie)};
}

std::string Sitzungen::anlegen(std::string_view benutzerId, std::string_view hauptschluessel,
                               const Sitzungsanfrage& anfrage) const {
    const std::string neuesToken = zufallsHex(32);
    const std::int64_t jetztSekunden = jetzt();
    const std::int64_t ablauf = jetztSekunden + lebensdauer();
    // The token itself is not stored: the file holds the packed master key, and the token appears
    // only as the hash in the file name.
    Bytes schluessel = datenordner_.sitzungsSchluessel(neuesToken);
    const Json sitzung = {{"benutzer", benutzerId},
                          {"haupt", verpacken(hauptschluessel, schluessel)},
                          {"erstellt", jetztSekunden},
                          {"zuletzt", jetztSekunden},
                          {"benutzt", jetztSekunden},
                          {"ablauf", ablauf},
                          {"geraet", geraetName(anfrage.userAgent)},
                          {"ip", anfrage.klientAdresse}};
    sicherLoeschen(schluessel);
    schreibeSitzung(datenordner_ / "sitzungen" / (sha256Hex(neuesToken) + ".json"), sitzung);
    return cookie(neuesToken, ablauf, jetztSekunden, anfrage.https);
}

std::string Sitzungen::abmelden(const Sitzungsanfrage& anfrage) const {
    // The deleting cookie is returned even without a valid token, so the browser drops whatever it
    // holds.
    if (const auto gefunden = token(anfrage.cookieKopf)) {
        entferne(datenordner_ / "sitzungen" / (sha256Hex(*gefunden) + ".json"));
    }
    const std::int64_t jetztSekunden = jetzt();
    return cookie("", jetztSekunden - 3600, jetztSekunden, anfrage.https);
}

Json Sitzungen::geraete(std::string_view benutzerId, std::string_view aktuelleId) const {
    Json liste = Json::array();
    const std::int64_t jetztSekunden = jetzt();
    std::error_code fehler;
    for (const auto& eintrag :
         std::filesystem::directory_iterator(datenordner_ / "sitzungen", fehler)) {
        const std::string name = eintrag.path().filename().string();
        // Only ".json" files whose name starts with 64 lower-case hex characters are listed; an
        // unreadable folder gives an empty list, since the error_code constructor yields the end
        // iterator.
        if (eintrag.path().extension() != ".json" || !istKleinHex(name.substr(0, 64), 64)) continue;
        const JsonDatei gelesen = leseJsonDatei(eintrag.path());
        const Json& sitzung = gelesen.wert;
        if (gelesen.zustand != JsonDatei::Zustand::Gelesen || !sitzung.is_object() ||
            sitzung.value("benutzer", std::string()) != benutzerId ||
            zahlIn(sitzung, "ablauf") <= jetztSekunden) {
            continue;
        }
        const std::int64_t erstellt = zahlIn(sitzung, "erstellt");
        const std::int64_t zuletzt =
            sitzung.contains("zuletzt") ? zahlIn(sitzung, "zuletzt") : erstellt;
        std::string geraet = sitzung.value("geraet", std::string());
        if (geraet.empty()) geraet = "Unbekanntes Gerät";
        // The id shown is the first 16 characters of the file name, a prefix geraetAbmelden() can
        // match; "dieses" compares the full 64-character hash with aktuelleId.
        liste.push_back({{"id", name.substr(0, 16)},
                         {"geraet", geraet},
                         {"ip", sitzung.value("ip", std::string())},
                         {"erstellt", erstellt},
                         {"zuletzt", zuletzt},
                         {"dieses", name.substr(0, 64) == aktuelleId}});
    }
    std::sort(liste.begin(), liste.end(), [](const Json& a, const Json& b) {
        return a["zuletzt"].get<std::int64_t>() > b["zuletzt"].get<std::int64_t>();
    });
    return liste;
}

void Sitzungen::geraetAbmelden(std::string_view benutzerId, std::string_view praefix) const {
    std::error_code fehler;
    for (const auto& eintrag :
         std::filesystem::directory_iterator(datenordner_ / "sitzungen", fehler)) {
        const std::string name = eintrag.path().filename().string();
        // Matches any file that starts with `praefix` and belongs to the user, expired or not; an
        // empty prefix removes every session of that user.
        if (eintrag.path().extension() != ".json" || name.rfind(praefix, 0) != 0) continue;
        const JsonDatei gelesen = leseJsonDatei(eintrag.path());
        if (gelesen.zustand == JsonDatei::Zustand::Gelesen && gelesen.wert.is_object() &&
            gelesen.wert.value("benutzer", std::string()) == benutzerId) {
            entferne(eintrag.path());
        }
    }
}

std::int64_t Sitzungen::lebensdauer() const {
    // Values below 1 count as one day: sitzung_tage = 0 gives 86,400 seconds.
    return std::max<std::int64_t>(1, konfiguration_.zahl("sitzung_tage")) * 86400;
}

std::string geraetName(std::string_view userAgent) {
    const auto enthaelt = [&](std::string_view teil) {
        return userAgent.find(teil) != std::string_view::npos;
    };
    std::string name = "Unbekanntes Gerät";
    // Order matters: iPhone and iPad agents also contain "Mac OS" and Android agents contain
    // "Linux", so those come first.
    for (const auto& [teil, system] : {std::pair{"iPhone", "iPhone"},
                                       {"iPad", "iPad"},
                                       {"Android", "Android"},
                                       {"Windows", "Windows"},
                                       {"Mac OS", "Mac"},
                                       {"Linux", "Linux"}}) {
        if (enthaelt(teil)) {
            name = system;
            break;
        }
    }
    // Edge agents also contain "Chrome" and "Safari", and Chrome agents contain "Safari", so the
    // more specific name is checked first; a Windows Edge agent gives "Windows · Edge".
    for (const auto& [teil, browser] : {std::pair{"Edg/", "Edge"},
                                        {"Firefox", "Firefox"},
                                        {"Chrome", "Chrome"},
                                        {"Safari", "Safari"}}) {
        if (enthaelt(teil)) return name + " · " + browser;
    }
    return name;
}

}  // namespace nevlo

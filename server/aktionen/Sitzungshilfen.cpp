/*
 * Connects an action's Kontext to the session area. sitzung recovers the session the frame stored
 * in a std::any, and infoRecord builds the client's starting JSON from the user store and
 * settings. mitNeuerSitzung creates a session through Sitzungen, queues its Set-Cookie header on
 * the Kontext and answers with that record.
 */
#include "aktionen/Sitzungshilfen.h"

#include <stdexcept>

#include "Version.h"

namespace nevlo {

namespace {

// A field of the record when it has the expected shape, else the empty default.
Json feldOder(const Json& datensatz, const char* name, const Json& leer) {
    const auto wert = datensatz.find(name);
    // The type must match the default's exactly: a stored signaturen that is an object rather than
    // an array is replaced by an empty array.
    if (wert == datensatz.end() || wert->type() != leer.type()) return leer;
    return *wert;
}

}  // namespace

Sitzungsanfrage sitzungsanfrage(const Kontext& kontext) {
    return {kontext.anfrage.kopf("Cookie"), kontext.klientAdresse, kontext.https,
            kontext.anfrage.kopf("User-Agent")};
}

const GeleseneSitzung& sitzung(const Kontext& kontext) {
    const GeleseneSitzung* gefunden =
        kontext.anmeldung ? std::any_cast<GeleseneSitzung>(&kontext.anmeldung->sitzung) : nullptr;
    if (gefunden == nullptr) throw std::logic_error("Aktion ohne Sitzung");
    return *gefunden;
}

Json infoRecord(const Kontext& kontext, const std::optional<Benutzer>& benutzer) {
    const Benutzerspeicher speicher(kontext.datenordner);
    const bool ohneBenutzer = speicher.anzahl() == 0;
    // With no users yet, registration is open whatever the setting says, so the first account can
    // always be made; a missing setting counts as true.
    const bool registrierung = ohneBenutzer || kontext.einstellungen.value("registrierung", true);
    // Every key is present even for nobody, so the client sees one shape whether signed in or not.
    Json info = {{"ok", true},
                 {"version", std::string(NEVLO_MAIL_VERSION)},
                 {"angemeldet", benutzer.has_value()},
                 {"registrierung", registrierung},
                 {"ersterBenutzer", ohneBenutzer},
                 {"benutzer", nullptr},
                 {"konten", Json::array()},
                 {"bilderVertraut", Json::array()},
                 {"gemeinsameEinstellungen", Json::object()},
                 {"textbausteine", Json::array()},
                 {"signaturen", Json::array()},
                 {"sigStandard", Json::object()}};
    if (!benutzer) return info;
    const Json& datensatz = benutzer->alsJson();
    info["benutzer"] = {{"id", benutzer->id()},
                        {"name", benutzer->name()},
                        {"admin", benutzer->admin()},
                        {"ersatz", benutzer->ersatz()}};
    info["bilderVertraut"] = feldOder(datensatz, "bilderVertraut", Json::array());
    info["textbausteine"] = feldOder(datensatz, "textbausteine", Json::array());
    info["signaturen"] = feldOder(datensatz, "signaturen", Json::array());
    info["sigStandard"] = feldOder(datensatz, "sigStandard", Json::object());
    return info;
}

Antwort mitNeuerSitzung(Kontext& kontext, const AngemeldeterBenutzer& angemeldet,
                        const Json& zusatz) {
    const Benutzerspeicher speicher(kontext.datenordner);
    const Sitzungen sitzungen(kontext.datenordner, kontext.konfiguration, speicher);
    // The cookie goes into antwortKopfzeilen on the Kontext, not into the Antwort built below.
    kontext.antwortKopfzeilen.emplace_back(
        "Set-Cookie", sitzungen.anlegen(angemeldet.benutzer.id(), angemeldet.hauptschluessel,
                                        sitzungsanfrage(kontext)));
    Json info = infoRecord(kontext, angemeldet.benutzer);
    // update overwrites keys of the same name, so zusatz can replace fields of the record as well
    // as add new ones such as status.
    info.update(zusatz);
    return Antwort::json(info);
}

Antwort zuVieleFehlversuche() {
    return Antwort::fehler("Zu viele Fehlversuche. Bitte in 15 Minuten erneut versuchen.", 429);
}

}  // namespace nevlo

/*
 * Reads config.json from the web folder through ladeRoh, lays it over the defaults of
 * standardwerte in lade, and serves the merged object through typed getters that fall back to the
 * defaults, or to empty values, when a key is absent or holds the wrong type. datenordnerEintragen
 * works on the raw file instead, so writing one key back does not copy every default into the
 * file.
 */
#include "Konfiguration.h"

#include <sys/stat.h>

#include <stdexcept>

#include "grundlagen/Datei.h"

namespace nevlo {

namespace {

// A relative name, always joined to a web folder; ladeRoh and datenordnerEintragen both use it, so
// reading and writing reach the same file.
const std::filesystem::path konfigurationsDatei = "config.json";

// Returns the file's top-level object unmerged. Only two cases return: Fehlt gives an empty
// object, and Gelesen with an object gives that object. Unlesbar, or a file holding an array,
// string or number, falls through to the throw.
Json ladeRoh(const std::filesystem::path& webOrdner) {
    JsonDatei datei = leseJsonDatei(webOrdner / konfigurationsDatei);
    if (datei.zustand == JsonDatei::Zustand::Fehlt) return Json::object();
    if (datei.zustand == JsonDatei::Zustand::Gelesen && datei.wert.is_object()) {
        return std::move(datei.wert);
    }
    throw std::runtime_error("config.json ist kein JSON-Objekt");
}

}  // namespace

// Built once on first call and shared by every Konfiguration. schalter and zahl consult it again
// at lookup time, so a key the file sets to a wrong type still yields its default.
const Json& Konfiguration::standardwerte() {
    static const Json werte = {
        {"imap_server", ""},
        {"imap_port", 993},
        {"imap_sicherheit", "ssl"},
        {"smtp_server", ""},
        {"smtp_port", 465},
        {"smtp_sicherheit", "ssl"},
        {"zertifikat_pruefen", true},
        {"erlaubte_domains", Json::array()},
        {"lokale_server_erlauben", false},
        {"sitzung_tage", 180},
        {"abmelden_nach_minuten", 0},
        {"absendername", Json::object()},
        {"registrierung", true},
        {"update_adresse", "https://update.nevlo-mail.de/"},
        {"postfach",
         {{"absender",
           {{"adresse", ""},
            {"server", ""},
            {"port", 465},
            {"sicherheit", "ssl"},
            {"benutzer", ""},
            {"kennwort", ""},
            {"zertifikat_pruefen", false}}},
          {"adresse", ""},
          {"puzzle_bilder", Json::array()}}},
        {"datenordner", ""},
        {"vertraute_proxys", Json::array()},
    };
    return werte;
}

// webOrdner_ stays empty here, so datenordner() yields the relative path "daten" while datenordner
// is unset.
Konfiguration::Konfiguration() : werte_(standardwerte()) {}

Konfiguration::Konfiguration(std::filesystem::path webOrdner, Json werte)
    : webOrdner_(std::move(webOrdner)), werte_(std::move(werte)) {}

Konfiguration Konfiguration::lade(const std::filesystem::path& webOrdner) {
    Json werte = standardwerte();
    Json datei = ladeRoh(webOrdner);
    // Keys of the file win. An unknown key is added, and a known scalar or array is replaced
    // whole: "erlaubte_domains": ["a.de"] replaces the empty list rather than appending to it.
    for (auto& [schluessel, wert] : datei.items()) {
        // A nested block such as `postfach` keeps the defaults of the entries the file leaves out.
        if (wert.is_object() && werte.contains(schluessel) && werte[schluessel].is_object()) {
            // With merging switched on, update recurses, so {"postfach": {"absender": {"port":
            // 587}}} changes only that port and keeps server, benutzer and the rest of absender.
            werte[schluessel].update(wert, true);
        } else {
            // Also taken when the file gives a non-object for a block, e.g. "postfach": null
            // replaces the whole block with null.
            werte[schluessel] = std::move(wert);
        }
    }
    return Konfiguration(webOrdner, std::move(werte));
}

// Trailing slashes are cut but a lone "/" is kept: "/srv/mail//" becomes "/srv/mail" and "/" stays
// "/". An unset, empty or non-string value gives <webOrdner>/daten.
std::filesystem::path Konfiguration::datenordner() const {
    std::string pfad = text("datenordner");
    while (pfad.size() > 1 && pfad.back() == '/')
        pfad.pop_back();
    if (pfad.empty()) return webOrdner_ / "daten";
    return pfad;
}

// A missing key returns a reference to one function-local static null Json that lives for the
// whole run. Only top-level keys are found.
const Json& Konfiguration::wert(std::string_view schluessel) const {
    static const Json nichts;
    const auto eintrag = werte_.find(schluessel);
    return eintrag == werte_.end() ? nichts : *eintrag;
}

std::string Konfiguration::text(std::string_view schluessel) const {
    const Json& eintrag = wert(schluessel);
    return eintrag.is_string() ? eintrag.get<std::string>() : std::string();
}

// A non-boolean value falls back to the default of the same key, and a key without a boolean
// default gives false. For example, "registrierung": "nein" still reads as true.
bool Konfiguration::schalter(std::string_view schluessel) const {
    const Json& eintrag = wert(schluessel);
    if (eintrag.is_boolean()) return eintrag.get<bool>();
    const auto standard = standardwerte().find(schluessel);
    return standard != standardwerte().end() && standard->is_boolean() && standard->get<bool>();
}

// The same fallback for numbers, else 0: "sitzung_tage": "30" reads as 180.
std::int64_t Konfiguration::zahl(std::string_view schluessel) const {
    const Json& eintrag = wert(schluessel);
    if (eintrag.is_number()) return eintrag.get<std::int64_t>();
    const auto standard = standardwerte().find(schluessel);
    return standard != standardwerte().end() && standard->is_number()
               ? standard->get<std::int64_t>()
               : 0;
}

// Non-string entries are skipped, and a missing or non-array value gives an empty list.
std::vector<std::string> Konfiguration::vertrauteProxys() const {
    std::vector<std::string> proxys;
    const Json& liste = wert("vertraute_proxys");
    if (!liste.is_array()) return proxys;
    for (const Json& eintrag : liste) {
        if (eintrag.is_string()) proxys.push_back(eintrag.get<std::string>());
    }
    return proxys;
}

// A non-empty imap_server alone turns this on, even when lokale_server_erlauben is false.
bool Konfiguration::lokaleServerErlaubt() const {
    return schalter("lokale_server_erlauben") || !text("imap_server").empty();
}

void Konfiguration::datenordnerEintragen(const std::filesystem::path& webOrdner,
                                         const std::filesystem::path& pfad) {
    // Starts from the raw file, not the merged values, so no default gets written into it. Like
    // lade, it throws when the file exists but is broken, and leaves the file untouched.
    Json roh = ladeRoh(webOrdner);
    roh["datenordner"] = pfad.string();
    // The operator reads and edits this file, so it is written indented; it keeps its permission
    // (the web server's user must still read it), and a new one is private: it may hold a password.
    const std::filesystem::path datei = webOrdner / konfigurationsDatei;
    struct stat info {};
    // 07777 masks the file-type bits out of st_mode. Any stat failure, not only a missing file,
    // leads to 0600.
    const mode_t rechte = ::stat(datei.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    // Indented by two spaces, with non-ASCII kept as UTF-8 rather than escaped and invalid UTF-8
    // replaced rather than thrown on. The appended newline ends the last line.
    schreibeGanzeDatei(datei, roh.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                       rechte, GanzeDatei::Neuname::Eindeutig);
}

}  // namespace nevlo

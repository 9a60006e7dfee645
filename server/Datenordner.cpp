#include "Datenordner.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "Konfiguration.h"
#include "grundlagen/Datei.h"
#include "grundlagen/Text.h"

namespace nevlo {

namespace {

// Distinct words keep keys of different purposes apart even over the same secret.
constexpr std::string_view zweckKopplung = "nevlo-kopplung";
constexpr std::string_view zweckPuzzle = "nevlo-puzzle";
constexpr std::string_view zweckSicherung = "nevlo-sicherung";
constexpr std::string_view zweckMitteilungen = "nevlo-mitteilungen";

Bytes schluesselAus(std::initializer_list<std::string_view> teile) {
    std::string eingabe;
    for (const std::string_view teil : teile)
        eingabe += teil;
    return sha256(eingabe);
}

// Two first requests may race: each writes its own candidate, and link() lets exactly one of them
// become the secret, so nobody ever reads a half-written or a second, different secret.
void geheimnisAnlegen(const std::filesystem::path& ziel) {
    std::filesystem::path kandidat = ziel;
    kandidat += ".neu-" + zufallsHex(8);
    schreibeGanzeDatei(kandidat, zufallsHex(32), 0600, GanzeDatei::Neuname::Eindeutig);
    const int ergebnis = ::link(kandidat.c_str(), ziel.c_str());
    const int linkFehler = errno;
    ::unlink(kandidat.c_str());
    if (ergebnis != 0 && linkFehler != EEXIST) {
        throw std::system_error(linkFehler, std::generic_category(), "geheimnis.key anlegen");
    }
}

}  // namespace

Datenordner::Datenordner(std::filesystem::path pfad) : pfad_(std::move(pfad)) {}

void Datenordner::vorbereiten(const std::filesystem::path& webOrdner) const {
    for (const char* name : {"sitzungen", "sperren", "kopplung"})
        ordnerAnlegen(pfad_ / name);
    // Lexically, without touching the disk: this runs on every request.
    if (!liegtUnter(std::filesystem::absolute(pfad_).lexically_normal(),
                    std::filesystem::absolute(webOrdner).lexically_normal())) {
        return;
    }
    const auto sperrdatei = pfad_ / ".htaccess";
    std::error_code fehler;
    if (std::filesystem::exists(sperrdatei, fehler)) return;
    try {
        schreibeGanzeDatei(sperrdatei, "Require all denied\n", 0644,
                           GanzeDatei::Neuname::Eindeutig);
    } catch (const std::system_error&) {
        // A read-only data folder fails later with a clearer error.
    }
}

std::string Datenordner::geheimnis() const {
    const auto datei = pfad_ / "geheimnis.key";
    std::optional<std::string> text = leseDatei(datei);
    if (!text) {
        geheimnisAnlegen(datei);
        text = leseDatei(datei);
    }
    const std::string_view geheim = text ? trimme(*text) : std::string_view{};
    if (geheim.empty()) throw std::runtime_error("geheimnis.key ist leer");
    return std::string(geheim);
}

Bytes Datenordner::sitzungsSchluessel(std::string_view token) const {
    return schluesselAus({token, "|", geheimnis()});
}

Bytes Datenordner::kopplungsSchluessel(std::string_view code) const {
    return schluesselAus({zweckKopplung, "|", code, "|", geheimnis()});
}

Bytes Datenordner::puzzleSchluessel() const {
    return schluesselAus({geheimnis(), "|", zweckPuzzle});
}

Bytes Datenordner::sicherungsSchluessel() const {
    return schluesselAus({zweckSicherung, "|", geheimnis()});
}

Bytes Datenordner::mitteilungsSchluessel() const {
    return schluesselAus({zweckMitteilungen, "|", geheimnis()});
}

Json Datenordner::einstellungen(const Konfiguration& konfiguration) const {
    JsonDatei datei = leseJsonDatei(pfad_ / "einstellungen.json");
    Json werte = datei.zustand == JsonDatei::Zustand::Gelesen && datei.wert.is_object()
                     ? std::move(datei.wert)
                     : Json::object();
    if (!werte.contains("registrierung")) {
        werte["registrierung"] = konfiguration.schalter("registrierung");
    }
    return werte;
}

void Datenordner::einstellungenSpeichern(const Json& einstellungen) const {
    // Written without a lock (the last writer wins), so each writer needs its own new file.
    schreibeJsonDatei(pfad_ / "einstellungen.json", einstellungen, GanzeDatei::Neuname::Eindeutig);
}

}  // namespace nevlo

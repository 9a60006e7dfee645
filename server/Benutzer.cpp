/*
 * Keeps user accounts on disk: each user is a JSON record in its own file under the data folder's
 * benutzer directory, named by an id that must pass istGueltigeId, and verzeichnis.json maps each
 * lowercased name to that id. Benutzer wraps one record and reads fields with defaults.
 * Benutzerspeicher creates, loads, changes, renames and deletes records. A per-user lock file
 * guards each read-change-write of a record, and the folder's .sperre lock guards the directory. A
 * bcrypt verifier checks passwords, and a key derived from the password and salt seals a random
 * 32-byte master key that the caller gets back on sign-in.
 */
#include "Benutzer.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "Verpackung.h"
#include "grundlagen/Datei.h"
#include "grundlagen/Fehler.h"
#include "grundlagen/Sperre.h"
#include "grundlagen/Text.h"
#include "grundlagen/Zeit.h"

namespace nevlo {

namespace {

// The same text answers an unknown name, a wrong password and a master key that will not open, so
// a caller cannot tell these cases apart.
constexpr std::string_view falschesKennwort = "Benutzername oder Kennwort falsch";
constexpr std::string_view nameVergeben =
    "Dieser Benutzername ist schon vergeben. Bitte einen anderen wählen.";
constexpr std::string_view nichtGefunden = "Benutzer nicht gefunden";

// The characters of a UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::vector<UChar32>> zeichenVon(std::string_view text) {
    std::vector<UChar32> zeichen;
    std::int32_t stelle = 0;
    const auto laenge = static_cast<std::int32_t>(text.size());
    while (stelle < laenge) {
        UChar32 c = 0;
        // U8_NEXT advances stelle past one code point and sets c negative on an ill-formed
        // sequence, which rejects the whole text.
        U8_NEXT(text.data(), stelle, laenge, c);
        if (c < 0) return std::nullopt;
        zeichen.push_back(c);
    }
    return zeichen;
}

// Sets a new password over the given master key: fresh salt, bcrypt verifier, sealed master key.
void setzeKennwort(Json& datensatz, std::string_view kennwort, std::string_view hauptschluessel) {
    // A fresh salt on every change means the derived key differs even when the same password is
    // set again.
    const Bytes salz = zufallsBytes(salzBytes);
    Bytes schluessel = kennwortSchluessel(kennwort, salz);
    datensatz["kennwort"] = bcryptVerifier(kennwort);
    datensatz["salz"] = base64(salz);
    // The derived key seals the master key and is then wiped; only the verifier, the salt and the
    // sealed master key stay in the record.
    datensatz["hauptschluessel"] = verpacken(hauptschluessel, schluessel);
    sicherLoeschen(schluessel);
}

// The master key, opened with the password; nullopt when the password does not open it.
std::optional<Bytes> hauptschluesselOeffnen(const Json& datensatz, std::string_view kennwort) {
    const auto salz = base64Streng(datensatz.value("salz", std::string()));
    // The salt must decode strictly and have exactly salzBytes bytes; otherwise no key is derived
    // at all.
    if (!salz || salz->size() != salzBytes) return std::nullopt;
    Bytes schluessel = kennwortSchluessel(kennwort, *salz);
    auto hauptschluessel = auspacken(datensatz.value("hauptschluessel", Json()), schluessel);
    sicherLoeschen(schluessel);
    return hauptschluessel;
}

bool kennwortStimmt(const Json& datensatz, std::string_view kennwort) {
    const auto verifier = datensatz.find("kennwort");
    // A missing or non-string verifier counts as a wrong password rather than an error.
    return verifier != datensatz.end() && verifier->is_string() &&
           bcryptPruefen(kennwort, verifier->get<std::string>());
}

// A verifier of a fixed word at the same cost, made once: unknown names cost the same time.
const std::string& attrappe() {
    // A function-local static is built on first use only, so the costly bcrypt hashing runs once
    // per process.
    static const std::string verifier = bcryptVerifier("nevlo-mail-attrappe");
    return verifier;
}

}  // namespace

Benutzer::Benutzer(Json datensatz) : datensatz_(std::move(datensatz)) {
    // Rejecting non-objects here lets every accessor below call find and value without type
    // checks.
    if (!datensatz_.is_object()) throw std::invalid_argument("Benutzer ist kein JSON-Objekt");
}

std::string Benutzer::id() const {
    return datensatz_.value("id", std::string());
}
std::string Benutzer::name() const {
    return datensatz_.value("name", std::string());
}
bool Benutzer::admin() const {
    return datensatz_.value("admin", false);
}
bool Benutzer::gesperrt() const {
    return datensatz_.value("gesperrt", false);
}

std::int64_t Benutzer::stand() const {
    const auto wert = datensatz_.find("stand");
    // Missing or non-numeric stand reads as 0.
    return wert != datensatz_.end() && wert->is_number() ? wert->get<std::int64_t>() : 0;
}

const Json& Benutzer::konten() const {
    // A static empty array lets the method return a reference in both cases.
    static const Json leer = Json::array();
    const auto wert = datensatz_.find("konten");
    return wert != datensatz_.end() && wert->is_array() ? *wert : leer;
}

Json Benutzer::ersatz() const {
    const auto eintrag = datensatz_.find("ersatz");
    // Yields null unless ersatz is an object with a non-empty adresse; bestaetigt defaults to
    // false.
    if (eintrag == datensatz_.end() || !eintrag->is_object()) return nullptr;
    const std::string adresse = eintrag->value("adresse", std::string());
    if (adresse.empty()) return nullptr;
    return {{"adresse", adresse}, {"bestaetigt", eintrag->value("bestaetigt", false)}};
}

Json Benutzer::oeffentlich() const {
    const auto zuletzt = datensatz_.find("zuletzt");
    // The outward view leaves out verifier, salt and sealed keys, reports konten only as a count,
    // and fills postfach and windows with fixed values.
    return {{"id", id()},
            {"name", name()},
            {"admin", admin()},
            {"gesperrt", gesperrt()},
            {"erstellt", datensatz_.value("erstellt", std::int64_t{0})},
            {"zuletzt", zuletzt != datensatz_.end() && zuletzt->is_number() ? *zuletzt : Json(0)},
            {"konten", konten().size()},
            {"ersatz", ersatz()},
            {"postfach", nullptr},
            {"windows", false}};
}

Benutzerspeicher::Benutzerspeicher(const Datenordner& datenordner)
    : ordner_(datenordner / "benutzer") {
    // The folder is created on construction, so later reads and writes find it.
    ordnerAnlegen(ordner_);
}

std::optional<std::string> Benutzerspeicher::namePruefen(std::string_view name) {
    const auto zeichen = zeichenVon(name);
    // Lengths count code points, not bytes. Invalid UTF-8 skips both length checks and fails the
    // character check below.
    if (zeichen && zeichen->size() < 3) return "Der Benutzername muss mindestens 3 Zeichen haben";
    if (zeichen && zeichen->size() > 40) return "Der Benutzername darf höchstens 40 Zeichen haben";
    const bool erlaubt =
        zeichen && std::all_of(zeichen->begin(), zeichen->end(), [](UChar32 c) {
            // u_isalpha accepts letters of any script, so names such as "Jürgen" pass.
            return u_isalpha(c) || u_isdigit(c) || c == '.' || c == '_' || c == '-';
        });
    if (!erlaubt) return "Erlaubt sind Buchstaben, Ziffern, Punkt, Minus und Unterstrich";
    if (beginntOhneGross(name, "windows-")) {
        return "Namen, die mit „windows-“ beginnen, sind für Nevlo Mail für Windows reserviert";
    }
    return std::nullopt;
}

std::optional<std::string> Benutzerspeicher::kennwortPruefen(std::string_view kennwort) {
    const auto zeichen = zeichenVon(kennwort);
    // Counts characters for valid UTF-8 and bytes otherwise: "äöüäöü" is 6 characters (12 bytes)
    // and is rejected.
    const std::size_t laenge = zeichen ? zeichen->size() : kennwort.size();
    if (laenge < 8) return "Das Kennwort muss mindestens 8 Zeichen haben";
    return std::nullopt;
}

std::string Benutzerspeicher::namensSchluessel(std::string_view name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    std::string klein;
    // Lowercasing with the root locale makes "Anna" and "anna" the same directory key, so names
    // that differ only in case collide.
    text.toLower(icu::Locale::getRoot()).toUTF8String(klein);
    return klein;
}

bool Benutzerspeicher::istGueltigeId(std::string_view id) {
    return istKleinHex(id, 16);
}

std::filesystem::path Benutzerspeicher::datei(std::string_view id) const {
    // Only ids that pass istGueltigeId become file names; anything else throws before a path is
    // built.
    if (!istGueltigeId(id)) throw std::invalid_argument("Ungültige Benutzerkennung");
    return ordner_ / (std::string(id) + ".json");
}

std::filesystem::path Benutzerspeicher::sperrdatei(std::string_view id) const {
    if (!istGueltigeId(id)) throw std::invalid_argument("Ungültige Benutzerkennung");
    return ordner_ / (std::string(id) + ".sperre");
}

// The whole directory is read again on every call, so each lookup sees the latest written state.
Json Benutzerspeicher::verzeichnis() const {
    return leseJsonObjektFuerAenderung(ordner_ / "verzeichnis.json");
}

void Benutzerspeicher::verzeichnisSchreiben(const Json& verzeichnis) const {
    schreibeJsonDatei(ordner_ / "verzeichnis.json", verzeichnis);
}

std::size_t Benutzerspeicher::anzahl() const {
    return verzeichnis().size();
}

bool Benutzerspeicher::nameFrei(std::string_view name) const {
    // Without the folder lock this answer can be stale; anlegen checks again under the lock.
    return !verzeichnis().contains(namensSchluessel(name));
}

std::optional<Benutzer> Benutzerspeicher::laden(std::string_view id) const {
    const JsonDatei gelesen = leseJsonDatei(datei(id));
    // A record that cannot be parsed counts as missing.
    if (gelesen.zustand != JsonDatei::Zustand::Gelesen || !gelesen.wert.is_object()) {
        return std::nullopt;
    }
    return Benutzer(gelesen.wert);
}

std::optional<Benutzer> Benutzerspeicher::nachName(std::string_view name) const {
    const Json liste = verzeichnis();
    const auto eintrag = liste.find(namensSchluessel(name));
    // A directory entry that is not a string or not a valid id is treated like an unknown name.
    if (eintrag == liste.end() || !eintrag->is_string()) return std::nullopt;
    const std::string id = eintrag->get<std::string>();
    if (!istGueltigeId(id)) return std::nullopt;
    return laden(id);
}

std::vector<Benutzer> Benutzerspeicher::alle() const {
    std::vector<std::pair<std::string, Benutzer>> sortierbar;
    const Json liste = verzeichnis();
    // Entries with bad ids or records that fail to load are skipped silently.
    for (const auto& [name, id] : liste.items()) {
        if (!id.is_string() || !istGueltigeId(id.get<std::string>())) continue;
        if (auto benutzer = laden(id.get<std::string>())) {
            // Sorting uses the lowercased name stored in the record, compared byte by byte as
            // UTF-8.
            sortierbar.emplace_back(namensSchluessel(benutzer->name()), std::move(*benutzer));
        }
    }
    std::sort(sortierbar.begin(), sortierbar.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Benutzer> ergebnis;
    for (auto& [schluessel, benutzer] : sortierbar)
        ergebnis.push_back(std::move(benutzer));
    return ergebnis;
}

void Benutzerspeicher::speichern(const Benutzer& benutzer) const {
    // The lock lives until the write returns; schreiben itself takes no lock, so every caller must
    // hold one.
    const Sperre sperre = Sperre::warte(sperrdatei(benutzer.id()));
    schreiben(benutzer);
}

void Benutzerspeicher::schreiben(const Benutzer& benutzer) const {
    const auto ziel = datei(benutzer.id());
    std::optional<GanzeDatei> neu;
    try {
        neu.emplace(ziel);
        // Invalid UTF-8 in strings is replaced during dump instead of making it throw.
        neu->schreibe(benutzer.alsJson().dump(4, ' ', false, Json::error_handler_t::replace));
    } catch (const std::system_error&) {
        throw BenutzerFehler("Benutzer konnte nicht gespeichert werden.");
    }
    try {
        // Writing and committing are separate steps, each with its own message, so a failed write
        // never commits a partial file.
        neu->festschreiben();
    } catch (const std::system_error&) {
        throw BenutzerFehler("Benutzer konnte nicht übernommen werden.");
    }
}

std::optional<Benutzer> Benutzerspeicher::aendern(
    std::string_view id, const std::function<void(Benutzer&)>& aenderung) const {
    // An exception thrown by aenderung leaves before schreiben, so the stored record stays
    // unchanged.
    const Sperre sperre = Sperre::warte(sperrdatei(id));
    auto benutzer = laden(id);
    if (!benutzer) return std::nullopt;
    aenderung(*benutzer);
    schreiben(*benutzer);
    return benutzer;
}

std::optional<Benutzer> Benutzerspeicher::aendernFallsFrei(
    std::string_view id, const std::function<void(Benutzer&)>& aenderung) const {
    // Gives nullopt both when another holder has the lock and when the record is missing; callers
    // cannot tell which happened.
    const auto sperre = Sperre::versuche(sperrdatei(id));
    if (!sperre) return std::nullopt;
    auto benutzer = laden(id);
    if (!benutzer) return std::nullopt;
    aenderung(*benutzer);
    schreiben(*benutzer);
    return benutzer;
}

AngemeldeterBenutzer Benutzerspeicher::anlegen(std::string_view name, std::string_view kennwort,
                                               Admin admin) const {
    // The costly key derivation happens before the store lock, so registrations queue only for
    // the short directory update.
    Bytes hauptschluessel = zufallsBytes(32);
    const std::int64_t jetztSekunden = jetzt();
    Json datensatz = {{"name", name},
                      {"admin", admin == Admin::Ja},
                      {"gesperrt", false},
                      {"erstellt", jetztSekunden},
                      {"zuletzt", jetztSekunden},
                      {"konten", Json::array()}};
    setzeKennwort(datensatz, kennwort, hauptschluessel);

    // Folder lock: the name check, the id choice and the directory update must not interleave with
    // another registration or rename.
    const Sperre sperre = Sperre::warte(ordner_ / ".sperre");
    Json liste = verzeichnis();
    const std::string schluessel = namensSchluessel(name);
    if (liste.contains(schluessel)) throw BenutzerFehler(std::string(nameVergeben));
    // WennErster makes the account an admin only if the directory is empty while the lock is held.
    if (admin == Admin::WennErster) datensatz["admin"] = liste.empty();
    std::string id;
    std::error_code fehler;
    do {
        id = zufallsHex(8);
    } while (std::filesystem::exists(datei(id), fehler));
    datensatz["id"] = id;
    Benutzer benutzer(std::move(datensatz));
    // The record is written before the directory names it, so the directory never points to an id
    // without a file.
    schreiben(benutzer);
    liste[schluessel] = id;
    verzeichnisSchreiben(liste);
    return {std::move(benutzer), std::move(hauptschluessel)};
}

AngemeldeterBenutzer Benutzerspeicher::anmelden(std::string_view name,
                                                std::string_view kennwort) const {
    const auto gefunden = nachName(name);
    if (!gefunden) {
        (void)bcryptPruefen(kennwort, attrappe());
        throw BenutzerFehler(std::string(falschesKennwort));
    }
    if (!kennwortStimmt(gefunden->alsJson(), kennwort)) {
        throw BenutzerFehler(std::string(falschesKennwort));
    }
    // The locked check comes after the password check, so only someone who knows the password
    // learns that the account is locked.
    if (gefunden->gesperrt()) throw BenutzerFehler("Dieses Benutzerkonto ist gesperrt");
    auto hauptschluessel = hauptschluesselOeffnen(gefunden->alsJson(), kennwort);
    if (!hauptschluessel) throw BenutzerFehler(std::string(falschesKennwort));
    // zuletzt is updated under the user lock; if the record vanished meanwhile, the generic error
    // is given.
    auto benutzer = aendern(gefunden->id(), [](Benutzer& b) { b.daten()["zuletzt"] = jetzt(); });
    if (!benutzer) throw BenutzerFehler(std::string(falschesKennwort));
    return {std::move(*benutzer), std::move(*hauptschluessel)};
}

void Benutzerspeicher::kennwortAendern(std::string_view id, std::string_view alt,
                                       std::string_view neu) const {
    constexpr std::string_view falsch = "Das bisherige Kennwort stimmt nicht";
    const auto geaendert = aendern(id, [&](Benutzer& benutzer) {
        if (!kennwortStimmt(benutzer.alsJson(), alt)) throw BenutzerFehler(std::string(falsch));
        auto hauptschluessel = hauptschluesselOeffnen(benutzer.alsJson(), alt);
        if (!hauptschluessel) throw BenutzerFehler(std::string(falsch));
        // The new password seals the same master key, so data sealed under it stays readable; the
        // opened copy is then wiped.
        setzeKennwort(benutzer.daten(), neu, *hauptschluessel);
        sicherLoeschen(*hauptschluessel);
    });
    // A missing user gets the same wrong-password message.
    if (!geaendert) throw BenutzerFehler(std::string(falsch));
}

Bytes Benutzerspeicher::kennwortZuruecksetzen(std::string_view id, std::string_view neu) const {
    // A reset cannot open the old master key, so it makes a new one and returns it to the caller.
    Bytes hauptschluessel = zufallsBytes(32);
    const auto geaendert = aendern(id, [&](Benutzer& benutzer) {
        Json& daten = benutzer.daten();
        setzeKennwort(daten, neu, hauptschluessel);
        // These hold copies sealed under the old master key, which is gone now.
        daten.erase("sicherung");
        daten.erase("mitteilungen");
        if (daten.contains("konten") && daten["konten"].is_array()) {
            for (Json& konto : daten["konten"]) {
                // Account passwords become null; kontoKennwort then passes null to auspacken.
                if (konto.is_object()) konto["kennwort"] = nullptr;
            }
        }
    });
    if (!geaendert) throw BenutzerFehler(std::string(nichtGefunden));
    return hauptschluessel;
}

Benutzer Benutzerspeicher::umbenennen(std::string_view id, std::string_view neuerName) const {
    // The folder lock is taken before aendern takes the user lock, the same order as in anlegen.
    const Sperre sperre = Sperre::warte(ordner_ / ".sperre");
    if (!laden(id)) throw BenutzerFehler(std::string(nichtGefunden));
    Json liste = verzeichnis();
    const std::string neu = namensSchluessel(neuerName);
    // The new key may already name this same id: renaming "anna" to "Anna" keeps key "anna" and
    // passes.
    if (const auto belegt = liste.find(neu); belegt != liste.end() && *belegt != id) {
        throw BenutzerFehler(std::string(nameVergeben));
    }
    auto benutzer = aendern(id, [&](Benutzer& b) {
        // The old key is removed from the local copy only; the directory file changes after the
        // record has been saved.
        liste.erase(namensSchluessel(b.name()));
        b.daten()["name"] = neuerName;
    });
    if (!benutzer) throw BenutzerFehler(std::string(nichtGefunden));
    liste[neu] = id;
    verzeichnisSchreiben(liste);
    return std::move(*benutzer);
}

void Benutzerspeicher::loeschen(std::string_view id) const {
    // An invalid id throws here, before any lock is taken or anything is changed.
    const auto ziel = datei(id);
    const Sperre sperre = Sperre::warte(ordner_ / ".sperre");
    Json liste = verzeichnis();
    for (auto eintrag = liste.begin(); eintrag != liste.end();) {
        // Removes every key that maps to this id, not just the first one.
        eintrag = *eintrag == id ? liste.erase(eintrag) : std::next(eintrag);
    }
    verzeichnisSchreiben(liste);
    std::error_code fehler;
    // Errors when removing files are ignored; the directory entry is already gone.
    std::filesystem::remove(ziel, fehler);
    std::filesystem::remove(sperrdatei(id), fehler);
}

std::optional<std::string> Benutzerspeicher::kontoKennwort(const Json& konto,
                                                           std::string_view hauptschluessel) {
    // nullopt when the account is not an object or holds no kennwort field.
    if (!konto.is_object() || !konto.contains("kennwort")) return std::nullopt;
    return auspacken(konto["kennwort"], hauptschluessel);
}

}  // namespace nevlo

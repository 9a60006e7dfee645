/*
 * Stores pairing state as one JSON file per secret in the kopplung folder and moves it through two
 * flows. In the first, codeErzeugen writes a device code with the master key wrapped under a key
 * the data folder derives from the code, and codeEinloesen claims and unwraps it. In the second,
 * anfrageStellen stores an approval request with a public key derived from its kennung,
 * entscheiden marks it frei or abgelehnt, and freigabeAbholen collects it and opens the sealed
 * master key by the same derivation. The folder is the only shared state: only request creation
 * takes a lock, claims rely on rename, and aufraeumen removes what has expired or been left
 * behind.
 */
#include "Kopplung.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "Verpackung.h"
#include "grundlagen/Datei.h"
#include "grundlagen/Krypto.h"
#include "grundlagen/Sperre.h"
#include "grundlagen/Text.h"
#include "grundlagen/Zeit.h"

namespace nevlo {

namespace {

// Kept apart from the words Datenordner uses for its keys, so no request key ever equals one of
// those even for the same input.
constexpr std::string_view zweckFreigabe = "nevlo-freigabe";

// Values of the "art" and "status" fields. A file whose art differs from the one a flow expects is
// treated by that flow as not there.
constexpr std::string_view artCode = "code";
constexpr std::string_view artAnfrage = "anfrage";
constexpr std::string_view statusWartet = "wartet";
constexpr std::string_view statusFrei = "frei";
constexpr std::string_view statusAbgelehnt = "abgelehnt";

// An absent or non-string field reads as "", so a file lacking "benutzer" never matches a
// non-empty user id and fails the empty checks in the claim paths.
std::string textFeld(const Json& eintrag, std::string_view name) {
    const auto wert = eintrag.find(name);
    return wert != eintrag.end() && wert->is_string() ? wert->get<std::string>() : std::string();
}

// Only integers count: a missing or fractional "ablauf" reads as 0, which istAbgelaufen treats as
// long past, so such a file is never open and the sweep deletes it.
std::int64_t zahlFeld(const Json& eintrag, std::string_view name) {
    const auto wert = eintrag.find(name);
    return wert != eintrag.end() && wert->is_number_integer() ? wert->get<std::int64_t>() : 0;
}

// Already expired at the very second stored in "ablauf", since the comparison is <=.
bool istAbgelaufen(const Json& eintrag) {
    return zahlFeld(eintrag, "ablauf") <= jetzt();
}

bool istOffen(const Json& eintrag, std::string_view art) {
    return textFeld(eintrag, "art") == art && !istAbgelaufen(eintrag);
}

// All three must hold: an open request, the same user, and status still wartet. Requests that were
// approved or refused no longer count toward the limit or appear in the list.
bool istWartendeAnfrage(const Json& eintrag, std::string_view benutzerId) {
    return istOffen(eintrag, artAnfrage) && textFeld(eintrag, "benutzer") == benutzerId &&
           textFeld(eintrag, "status") == statusWartet;
}

// A pairing file as an object; nullopt when it is missing, unreadable or no object.
std::optional<Json> leseEintrag(const std::filesystem::path& pfad) {
    JsonDatei datei = leseJsonDatei(pfad);
    // Fehlt and Unlesbar both give nullopt, so callers cannot tell a broken file from a missing
    // one.
    if (datei.zustand != JsonDatei::Zustand::Gelesen || !datei.wert.is_object()) return {};
    return std::move(datei.wert);
}

// Takes the file away under a name only this call knows and returns its content as taken. rename()
// succeeds for exactly one of several racing callers; the others get nullopt.
std::optional<Json> beanspruchen(const std::filesystem::path& pfad) {
    std::filesystem::path beansprucht = pfad;
    // The suffix gives the file a non-.json extension, so eintraege ignores it and aufraeumen
    // deletes it only once it is older than the validity.
    beansprucht += ".beansprucht-" + zufallsHex(8);
    if (::rename(pfad.c_str(), beansprucht.c_str()) != 0) {
        // ENOENT means another caller renamed it first, or it never existed. Any other error is a
        // disk problem and throws.
        if (errno == ENOENT) return {};
        throw std::system_error(errno, std::generic_category(), "Kopplung beanspruchen");
    }
    // The content is read after the rename, so it may differ from what the caller looked at
    // before; callers therefore check it again. The file is unlinked even when unreadable, so a
    // claim always consumes the entry.
    std::optional<Json> eintrag = leseEintrag(beansprucht);
    ::unlink(beansprucht.c_str());
    return eintrag;
}

// The request's key pair follows from its `kennung` alone: the server keeps only the public half,
// and only a poll that presents the `kennung` can open what was sealed to it.
void anfrageSchluesselpaar(std::string_view kennung, Boxschluessel& paar) {
    // The seed is sha256 of "nevlo-freigabe|" followed by the kennung, so the same kennung gives
    // the same pair in anfrageStellen and in freigabeAbholen. The seed is wiped once the pair is
    // made.
    std::string eingabe(zweckFreigabe);
    eingabe += '|';
    eingabe += kennung;
    Bytes saat = sha256(eingabe);
    boxSchluesselAusSaat(saat, paar);
    sicherLoeschen(saat);
}

std::optional<Bytes> anfrageOeffnen(std::string_view base64Text, std::string_view kennung) {
    // Malformed base64 gives nullopt before any key is derived.
    const std::optional<std::string> chiffrat = base64Streng(base64Text);
    if (!chiffrat) return std::nullopt;
    Boxschluessel paar;
    anfrageSchluesselpaar(kennung, paar);
    return versiegeltOeffnen(*chiffrat, paar);
}

std::string zieheCode() {
    // Eight draws from the 32-symbol alphabet, which leaves out I, O, 0 and 1.
    std::string code;
    for (std::size_t i = 0; i < Kopplung::codeZeichen; ++i) {
        // Uniform draws, without modulo bias.
        code += Kopplung::codeAlphabet[static_cast<std::size_t>(
            zufallsZahl(0, static_cast<int>(Kopplung::codeAlphabet.size()) - 1))];
    }
    return code;
}

// True only for an existing file last modified more than gueltigSekunden (600) ago; a failed stat
// counts as not old.
bool istAlteReste(const std::filesystem::path& pfad) {
    struct stat info {};
    return ::stat(pfad.c_str(), &info) == 0 && info.st_mtime + Kopplung::gueltigSekunden < jetzt();
}

}  // namespace

// The folder path is fixed here but created only when something is written.
Kopplung::Kopplung(const Datenordner& datenordner)
    : datenordner_(datenordner), ordner_(datenordner / "kopplung") {}

// The file is named by the hex SHA-256 of the code or kennung, so the folder listing never shows a
// secret, and the same input always finds the same file.
std::filesystem::path Kopplung::datei(std::string_view geheimnis) const {
    return ordner_ / (sha256Hex(geheimnis) + ".json");
}

std::string Kopplung::normalisiereCode(std::string_view eingabe) {
    std::string code;
    for (char zeichen : eingabe) {
        if (zeichen >= 'a' && zeichen <= 'z') zeichen = static_cast<char>(zeichen - 'a' + 'A');
        const bool erlaubt =
            (zeichen >= 'A' && zeichen <= 'Z') || (zeichen >= '0' && zeichen <= '9');
        if (erlaubt) code += zeichen;
    }
    return code;
}

// A missing or unreadable folder ends the scan quietly, keeping what was found so far. Files that
// vanish or break during the scan are skipped.
std::vector<std::pair<std::filesystem::path, Json>> Kopplung::eintraege() const {
    std::vector<std::pair<std::filesystem::path, Json>> gefunden;
    std::error_code fehler;
    for (std::filesystem::directory_iterator eintrag(ordner_, fehler), ende;
         !fehler && eintrag != ende; eintrag.increment(fehler)) {
        const std::filesystem::path& pfad = eintrag->path();
        if (pfad.extension() != ".json") continue;
        if (std::optional<Json> inhalt = leseEintrag(pfad)) {
            gefunden.emplace_back(pfad, std::move(*inhalt));
        }
    }
    return gefunden;
}

void Kopplung::aufraeumen() const {
    std::error_code fehler;
    for (std::filesystem::directory_iterator eintrag(ordner_, fehler), ende;
         !fehler && eintrag != ende; eintrag.increment(fehler)) {
        const std::filesystem::path& pfad = eintrag->path();
        const std::string name = pfad.filename().string();
        if (name.starts_with(".")) continue;  // the lock file of request creation
        if (pfad.extension() != ".json") {
            // A writer or a claim that died between its two steps; nobody will finish it.
            if (istAlteReste(pfad)) ::unlink(pfad.c_str());
            continue;
        }
        const JsonDatei datei = leseJsonDatei(pfad);
        if (datei.zustand == JsonDatei::Zustand::Fehlt) continue;  // claimed meanwhile
        const bool kaputt =
            datei.zustand == JsonDatei::Zustand::Unlesbar || !datei.wert.is_object();
        // This also removes a file with no integer "ablauf", which istAbgelaufen counts as
        // expired.
        if (kaputt || istAbgelaufen(datei.wert)) ::unlink(pfad.c_str());
    }
}

Kopplung::Geraetecode Kopplung::codeErzeugen(std::string_view benutzerId,
                                             std::string_view hauptschluessel) const {
    // Creates the folder on first use; this may throw when the disk refuses.
    ordnerAnlegen(ordner_);
    std::string code = zieheCode();
    // With 2^40 codes a clash is all but impossible; a taken code is still never overwritten.
    while (std::filesystem::exists(datei(code)))
        code = zieheCode();
    // Validity counts from now. A code made at 12:00:00 is open while the clock reads before
    // 12:10:00.
    const std::int64_t ablauf = jetzt() + gueltigSekunden;
    // "haupt" holds the master key wrapped by verpacken under the key Datenordner derives from the
    // code; codeEinloesen repeats that derivation with the typed code.
    const Json eintrag = {
        {"art", artCode},
        {"benutzer", std::string(benutzerId)},
        {"haupt", verpacken(hauptschluessel, datenordner_.kopplungsSchluessel(code))},
        {"ablauf", ablauf},
    };
    schreibeJsonDatei(datei(code), eintrag, GanzeDatei::Neuname::Eindeutig);
    // The display splits the eight characters 4+4, e.g. "ABCDEFGH" becomes "ABCD-EFGH";
    // normalisiereCode drops the dash again on input.
    return {code.substr(0, 4) + "-" + code.substr(4), ablauf};
}

Kopplung::Codeeinloesung Kopplung::codeEinloesen(std::string_view eingabe) const {
    const std::string code = normalisiereCode(eingabe);
    // A wrong length is Falsch without touching the disk.
    if (code.size() != codeZeichen) return {};
    const std::filesystem::path pfad = datei(code);
    // Look before claiming, so that an expired code is left to the sweep and stays wrong.
    const std::optional<Json> vorher = leseEintrag(pfad);
    if (!vorher || !istOffen(*vorher, artCode)) return {};
    // Only one racing caller gets the content; the others see Falsch. The content is checked again
    // because it was read anew after the rename.
    const std::optional<Json> eintrag = beanspruchen(pfad);
    if (!eintrag || !istOffen(*eintrag, artCode)) return {};

    const std::string benutzerId = textFeld(*eintrag, "benutzer");
    const Json versiegelt = eintrag->value("haupt", Json());
    std::optional<Bytes> hauptschluessel =
        auspacken(versiegelt, datenordner_.kopplungsSchluessel(code));
    // By now the file is gone, so Unbrauchbar also uses up the code.
    if (!hauptschluessel || benutzerId.empty()) return {Einloesung::Unbrauchbar, {}, {}};
    return {Einloesung::Gueltig, benutzerId, std::move(*hauptschluessel)};
}

Kopplung::Freigabeanfrage Kopplung::neueAnfrage() {
    // zufallsZahl(0, 9999), then left-padded: 42 becomes "0042" and 7 becomes "0007".
    std::string zahl = std::to_string(zufallsZahl(0, 9999));
    zahl.insert(0, 4 - zahl.size(), '0');
    // The expiry is fixed at draw time and stored with the request, so its ten minutes count from
    // here, not from anfrageStellen.
    return {zufallsHex(32), std::move(zahl), jetzt() + gueltigSekunden};
}

bool Kopplung::istKennung(std::string_view text) {
    return istKleinHex(text, 64);
}

bool Kopplung::anfrageStellen(const Freigabeanfrage& anfrage, std::string_view benutzerId,
                              std::string_view geraet, std::string_view ip) const {
    ordnerAnlegen(ordner_);
    // Count and write as one step, so parallel requests cannot pass the limit together.
    const Sperre sperre = Sperre::warte(ordner_ / ".anfragen.sperre");
    const auto alle = eintraege();
    const auto offen = std::count_if(alle.begin(), alle.end(), [&](const auto& eintrag) {
        return istWartendeAnfrage(eintrag.second, benutzerId);
    });
    // With three waiting requests, a fourth is refused. Expired requests and ones already decided
    // do not count.
    if (offen >= maxOffeneAnfragen) return false;

    Boxschluessel paar;
    // Only the public half is stored; the secret half is derived again from the kennung when the
    // device polls.
    anfrageSchluesselpaar(anfrage.kennung, paar);
    // oid is a separate random id shown to the signed-in device, so deciding a request never needs
    // the kennung.
    const Json eintrag = {
        {"art", artAnfrage},     {"benutzer", std::string(benutzerId)},
        {"oid", zufallsHex(8)},  {"schluessel", base64(paar.oeffentlich)},
        {"zahl", anfrage.zahl},  {"geraet", std::string(geraet)},
        {"ip", std::string(ip)}, {"status", statusWartet},
        {"erstellt", jetzt()},   {"ablauf", anfrage.ablauf},
    };
    schreibeJsonDatei(datei(anfrage.kennung), eintrag, GanzeDatei::Neuname::Eindeutig);
    return true;
}

// Hands out display fields only; neither the kennung nor the public key is in the result.
Json Kopplung::offeneAnfragen(std::string_view benutzerId) const {
    auto alle = eintraege();
    std::erase_if(
        alle, [&](const auto& eintrag) { return !istWartendeAnfrage(eintrag.second, benutzerId); });
    // Ascending "erstellt", so the oldest request comes first.
    std::sort(alle.begin(), alle.end(), [](const auto& a, const auto& b) {
        return zahlFeld(a.second, "erstellt") < zahlFeld(b.second, "erstellt");
    });
    Json liste = Json::array();
    for (const auto& [pfad, eintrag] : alle) {
        liste.push_back({
            {"id", textFeld(eintrag, "oid")},
            {"geraet", textFeld(eintrag, "geraet")},
            {"ip", textFeld(eintrag, "ip")},
            {"zahl", textFeld(eintrag, "zahl")},
            {"zeit", zahlFeld(eintrag, "erstellt")},
        });
    }
    return liste;
}

bool Kopplung::entscheiden(std::string_view benutzerId, std::string_view oid, bool erlauben,
                           std::string_view hauptschluessel) const {
    // Every file is scanned because the request is looked up by oid while file names come from the
    // kennung. The first waiting match for this user is decided and any others are left alone.
    for (auto& [pfad, eintrag] : eintraege()) {
        if (!istWartendeAnfrage(eintrag, benutzerId) || textFeld(eintrag, "oid") != oid) continue;
        if (erlauben) {
            // The stored public key must decode strictly; otherwise nothing is written and the
            // caller gets the throw.
            const std::optional<std::string> schluessel =
                base64Streng(textFeld(eintrag, "schluessel"));
            if (!schluessel) throw std::runtime_error("Kopplungsanfrage ohne gültigen Schlüssel");
            // The master key is sealed to the public key stored with the request, so only the pair
            // derived from the kennung opens it.
            eintrag["haupt"] = base64(versiegeln(hauptschluessel, *schluessel));
        }
        eintrag["status"] = erlauben ? statusFrei : statusAbgelehnt;
        // Rewritten in place under the same name rather than claimed, so the requesting device's
        // next poll still finds it.
        schreibeJsonDatei(pfad, eintrag, GanzeDatei::Neuname::Eindeutig);
        return true;
    }
    return false;
}

Kopplung::Freigabe Kopplung::freigabeAbholen(std::string_view kennung) const {
    // A malformed kennung gives the default Wartet without touching the disk.
    if (!istKennung(kennung)) return {};
    const std::filesystem::path pfad = datei(kennung);
    const std::optional<Json> vorher = leseEintrag(pfad);
    // A request that is missing, expired or of another art also reads as Wartet.
    if (!vorher || !istOffen(*vorher, artAnfrage)) return {};
    const std::string status = textFeld(*vorher, "status");
    if (status == statusAbgelehnt) {
        ::unlink(pfad.c_str());
        return {Freigabestand::Abgelehnt, {}, {}};
    }
    if (status != statusFrei) return {};

    const std::optional<Json> eintrag = beanspruchen(pfad);
    if (!eintrag) return {};  // another poll with the same `kennung` took it
    // The status is checked again on the content the claim took.
    if (textFeld(*eintrag, "status") != statusFrei) return {Freigabestand::Abgelehnt, {}, {}};
    const std::string benutzerId = textFeld(*eintrag, "benutzer");
    // Opened with the pair derived from the presented kennung. A box that does not open counts as
    // Abgelehnt, and the entry is gone either way.
    std::optional<Bytes> hauptschluessel = anfrageOeffnen(textFeld(*eintrag, "haupt"), kennung);
    if (!hauptschluessel || benutzerId.empty()) return {Freigabestand::Abgelehnt, {}, {}};
    return {Freigabestand::Frei, benutzerId, std::move(*hauptschluessel)};
}

}  // namespace nevlo

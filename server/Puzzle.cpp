/*
 * Issues robot-check forms and judges the answers. formular() signs a payload of creation time,
 * random id and either the sealed gap position or an HMAC of a small sum into a token. pruefen()
 * and einloesen() accept the token only through formularLesen, which checks the signature and then
 * the age. They then change that form's entry in the shared state file through aendereEintrag,
 * under the lock. A puzzle form redeems only after pruefen() has marked it solved, and einloesen()
 * marks it used whatever it answers.
 */
#include "Puzzle.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "Konfiguration.h"
#ifndef NEVLO_OHNE_BILDER
#include "PuzzleBild.h"
#endif
#include "grundlagen/Datei.h"
#include "grundlagen/Krypto.h"
#include "grundlagen/Sperre.h"
#include "grundlagen/Text.h"
#include "grundlagen/Zeit.h"

namespace nevlo {

namespace {

constexpr std::string_view zustandsDatei = "postfach/formulare.json";
constexpr std::string_view sperrDatei = "postfach/formulare.sperre";
constexpr std::string_view artPuzzle = "puzzle";

// A token whose signature and age have been checked.
struct Formular {
    std::int64_t erstellt = 0;
    std::string id;
    Json inhalt;
};

// The HMAC covers the base64 text, not the JSON, so formularLesen can check the signature before
// it decodes or parses anything.
std::string signiert(const std::string& geheimnis, const Json& inhalt) {
    const std::string daten = base64(jsonText(inhalt));
    return daten + "." + hex(hmacSha256(geheimnis, daten));
}

const Json* feld(const Json& objekt, std::string_view name) {
    const auto eintrag = objekt.find(name);
    return eintrag == objekt.end() ? nullptr : &*eintrag;
}

std::string textFeld(const Json& objekt, std::string_view name) {
    const Json* wert = feld(objekt, name);
    return wert != nullptr && wert->is_string() ? wert->get<std::string>() : std::string();
}

// The payload must be strict base64 of a JSON object with an integer "t" and a non-empty string
// "n"; anything else, or a wrong signature, gives nullopt.
std::optional<Formular> formularLesen(std::string_view zeichen, const std::string& geheimnis) {
    const auto punkt = zeichen.find('.');
    if (punkt == std::string_view::npos) return std::nullopt;
    const std::string_view daten = zeichen.substr(0, punkt);
    if (!gleichZeitkonstant(hex(hmacSha256(geheimnis, daten)), zeichen.substr(punkt + 1))) {
        return std::nullopt;
    }
    const std::optional<std::string> text = base64Streng(daten);
    std::optional<Json> inhalt = text ? jsonLesen(*text) : std::nullopt;
    if (!inhalt || !inhalt->is_object()) return std::nullopt;
    const Json* erstellt = feld(*inhalt, "t");
    std::string id = textFeld(*inhalt, "n");
    if (erstellt == nullptr || !erstellt->is_number_integer() || id.empty()) return std::nullopt;
    const auto zeit = erstellt->get<std::int64_t>();
    // A token made at t = 1000 is still accepted at 4600 (difference 3600, not above
    // gueltigSekunden) and refused from 4601 on.
    if (jetzt() - zeit > Puzzle::gueltigSekunden) return std::nullopt;
    return Formular{zeit, std::move(id), std::move(*inhalt)};
}

bool istPuzzle(const Formular& formular) {
    return textFeld(formular.inhalt, "art") == artPuzzle;
}

#ifndef NEVLO_OHNE_BILDER
// The nonce is put in front of the ciphertext so lueckeOeffnen can split the decoded bytes at
// geheimboxNonceBytes.
std::string lueckeVerschliessen(int x, const Bytes& schluessel) {
    const Geheimbox box = geheimboxVerschliessen(std::to_string(x), schluessel);
    return base64(box.nonce + box.chiffrat);
}
#endif

std::optional<int> lueckeOeffnen(const Formular& formular, const Bytes& schluessel) {
    const std::optional<std::string> box = base64Streng(textFeld(formular.inhalt, "x"));
    if (!box || box->size() <= geheimboxNonceBytes) return std::nullopt;
    const std::string_view ganz = *box;
    const std::optional<Bytes> text = geheimboxOeffnen(
        ganz.substr(geheimboxNonceBytes), ganz.substr(0, geheimboxNonceBytes), schluessel);
    if (!text) return std::nullopt;
    int x = 0;
    // The whole opened text must be a decimal int: "123" gives 123, while "12a" or an empty text
    // gives nullopt.
    const auto [ende, fehler] = std::from_chars(text->data(), text->data() + text->size(), x);
    if (fehler != std::errc() || ende != text->data() + text->size()) return std::nullopt;
    return x;
}

// Binds the answer to the form id with a "|" in between, so the "h" of one form does not match a
// token carrying another id.
std::string summenSignatur(std::string_view summe, std::string_view id,
                           const std::string& geheimnis) {
    std::string daten(summe);
    daten += '|';
    daten += id;
    return hex(hmacSha256(geheimnis, daten));
}

// A form without "h", such as a puzzle form, never counts as answered; the answer is trimmed
// before hashing.
bool summeStimmt(const Formular& formular, std::string_view antwort, const std::string& geheimnis) {
    const std::string erwartet = textFeld(formular.inhalt, "h");
    return !erwartet.empty() &&
           gleichZeitkonstant(summenSignatur(trimme(antwort), formular.id, geheimnis), erwartet);
}

bool schalter(const Json& eintrag, std::string_view name) {
    const Json* wert = feld(eintrag, name);
    return wert != nullptr && wert->is_boolean() && wert->get<bool>();
}

int bisherigeVersuche(const Json& eintrag) {
    const Json* wert = feld(eintrag, "versuche");
    return wert != nullptr && wert->is_number_integer() ? wert->get<int>() : 0;
}

// An entry leaves once its form has expired: from then on no token can refer to it.
void abgelaufeneVerwerfen(Json& zustand) {
    // An entry without an integer "t" goes too. An entry stays while t >= now − gueltigSekunden,
    // the same span in which formularLesen accepts its token.
    const std::int64_t grenze = jetzt() - Puzzle::gueltigSekunden;
    for (auto eintrag = zustand.begin(); eintrag != zustand.end();) {
        const Json* erstellt = feld(*eintrag, "t");
        const bool gilt = erstellt != nullptr && erstellt->is_number_integer() &&
                          erstellt->get<std::int64_t>() >= grenze;
        eintrag = gilt ? std::next(eintrag) : zustand.erase(eintrag);
    }
}

// Runs `aenderung` on the form's entry under the lock and saves the whole state after it, so
// parallel requests for one form see each other's changes.
template <typename Aenderung>
auto aendereEintrag(const Datenordner& daten, const Formular& formular, Aenderung aenderung) {
    ordnerAnlegen(daten / "postfach");
    const Sperre sperre = Sperre::warte(daten / sperrDatei);
    const std::filesystem::path datei = daten / zustandsDatei;
    // Reading only after the lock is taken keeps a parallel request's write from being lost.
    Json zustand = leseJsonObjektFuerAenderung(datei);
    abgelaufeneVerwerfen(zustand);
    // operator[] adds an empty entry for an unseen id; it is filled with the token's own creation
    // time, so it expires together with the token.
    Json& eintrag = zustand[formular.id];
    if (!eintrag.is_object()) {
        eintrag = {
            {"t", formular.erstellt}, {"versuche", 0}, {"geloest", false}, {"benutzt", false}};
    }
    const auto ergebnis = aenderung(eintrag);
    schreibeJsonDatei(datei, zustand);
    return ergebnis;
}

// Blank and non-string entries are skipped. Web addresses count as entered but add no path, so a
// list of only web addresses gives an empty vector and no default folder. An absolute path
// replaces the web folder, as operator/ of std::filesystem::path does.
std::vector<std::filesystem::path> bildquellenAus(const Konfiguration& konfiguration) {
    std::vector<std::filesystem::path> quellen;
    bool eingetragen = false;
    const Json* liste = feld(konfiguration.wert("postfach"), "puzzle_bilder");
    if (liste != nullptr && liste->is_array()) {
        for (const Json& eintrag : *liste) {
            const std::string_view text =
                eintrag.is_string() ? trimme(eintrag.get_ref<const std::string&>()) : "";
            if (text.empty()) continue;
            eingetragen = true;
            // Web addresses are fetched once the shared HTTP client exists.
            if (beginntOhneGross(text, "http://") || beginntOhneGross(text, "https://")) continue;
            quellen.push_back(konfiguration.webOrdner() / text);
        }
    }
    if (!eingetragen) quellen.push_back(konfiguration.webOrdner() / "grafik" / "puzzle");
    return quellen;
}

}  // namespace

Puzzle::Puzzle(const Datenordner& datenordner, const Konfiguration& konfiguration)
    : datenordner_(datenordner), bildquellen_(bildquellenAus(konfiguration)) {}

Json Puzzle::formular() const {
    const std::string geheimnis = datenordner_.geheimnis();
    const std::string id = zufallsHex(8);
    Json inhalt = {{"t", jetzt()}, {"n", id}};
#ifdef NEVLO_OHNE_BILDER
    const int a = zufallsZahl(2, 9);
    const int b = zufallsZahl(1, 9);
    inhalt["h"] = summenSignatur(std::to_string(a + b), id, geheimnis);
    return {{"zeichen", signiert(geheimnis, inhalt)},
            {"aufgabe", std::to_string(a) + " + " + std::to_string(b)}};
#else
    // These ranges keep the piece inside the picture, as puzzleZeichnen requires: 255 + 61 = 316 ≤
    // 320 and 124 + 48 = 172 ≤ 180.
    const int lueckeX = zufallsZahl(58, 255);
    const int lueckeY = zufallsZahl(8, 124);
    inhalt["art"] = artPuzzle;
    inhalt["x"] = lueckeVerschliessen(lueckeX, datenordner_.puzzleSchluessel());
    const PuzzleBilder bilder = puzzleZeichnen(puzzleVorlage(bildquellen_), lueckeX, lueckeY);
    return {{"zeichen", signiert(geheimnis, inhalt)},
            {"puzzle",
             {{"w", breite},
              {"h", hoehe},
              {"piece", teilBild},
              {"ph", teil},
              {"y", lueckeY},
              {"bg", bilder.hintergrund},
              {"pc", bilder.teil}}}};
#endif
}

Puzzle::Ergebnis Puzzle::pruefen(std::string_view zeichen, int x) const {
    const std::optional<Formular> formular = formularLesen(zeichen, datenordner_.geheimnis());
    if (!formular || !istPuzzle(*formular)) return Ergebnis::Neu;
    const std::optional<int> luecke = lueckeOeffnen(*formular, datenordner_.puzzleSchluessel());
    if (!luecke) return Ergebnis::Neu;
    // Widened to 64 bits so extreme x values cannot overflow. With the gap at 100, any x from 92
    // to 108 hits.
    const bool getroffen = std::abs(std::int64_t{x} - *luecke) <= toleranz;
    return aendereEintrag(datenordner_, *formular, [getroffen](Json& eintrag) {
        const int bisher = bisherigeVersuche(eintrag);
        // A used form, or one with all tries spent, stays Neu even if it was solved earlier.
        if (schalter(eintrag, "benutzt") || bisher >= versuche) return Ergebnis::Neu;
        // Once solved, a later call answers Ok again without counting a try, even when that x
        // misses.
        if (schalter(eintrag, "geloest") || getroffen) {
            eintrag["geloest"] = true;
            return Ergebnis::Ok;
        }
        eintrag["versuche"] = bisher + 1;
        // With versuche = 5, misses one to four answer Daneben and the fifth answers Neu.
        return bisher + 1 >= versuche ? Ergebnis::Neu : Ergebnis::Daneben;
    });
}

bool Puzzle::einloesen(std::string_view zeichen, std::string_view antwort) const {
    const std::string geheimnis = datenordner_.geheimnis();
    const std::optional<Formular> formular = formularLesen(zeichen, geheimnis);
    if (!formular) return false;
    const bool puzzle = istPuzzle(*formular);
    // The sum is checked before the lock. Inside it the entry is marked used even when the answer
    // is wrong.
    const bool summeRichtig = !puzzle && summeStimmt(*formular, antwort, geheimnis);
    return aendereEintrag(datenordner_, *formular, [&](Json& eintrag) {
        const bool unbenutzt = !schalter(eintrag, "benutzt");
        eintrag["benutzt"] = true;
        // `unbenutzt` is read before the flag is set, so only the first redemption of a token can
        // be true.
        return unbenutzt && (puzzle ? schalter(eintrag, "geloest") : summeRichtig);
    });
}

}  // namespace nevlo

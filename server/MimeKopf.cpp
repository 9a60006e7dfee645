#include "Mime.h"

#include "grundlagen/Text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

namespace nevlo::mime {

namespace {

constexpr std::string_view leerzeichen = " \t\r\n";
constexpr std::string_view blankUndTab = " \t";

bool istLeerzeichen(char zeichen) {
    return zeichen == ' ' || zeichen == '\t' || zeichen == '\r' || zeichen == '\n';
}

bool bestehtNurAusLeerzeichen(std::string_view text) {
    return text.find_first_not_of(leerzeichen) == std::string_view::npos;
}

std::string_view ohneLeerzeichenVorne(std::string_view text, std::string_view zeichen) {
    const auto anfang = text.find_first_not_of(zeichen);
    return anfang == std::string_view::npos ? std::string_view{} : text.substr(anfang);
}

// Finds `muster` for a scanner that asks at rising positions. The last answer is kept, so a text
// with many starts and no end is still searched once instead of once per start.
class Sucher {
public:
    Sucher(std::string_view text, std::string_view muster) : text_(text), muster_(muster) {}
    std::size_t ab(std::size_t stelle) {
        const bool veraltet = !gesucht_ || stelle < von_ ||
                              (gefunden_ != std::string_view::npos && gefunden_ < stelle);
        if (veraltet) {
            gefunden_ = text_.find(muster_, stelle);
            von_ = stelle;
            gesucht_ = true;
        }
        return gefunden_;
    }

private:
    std::string_view text_;
    std::string_view muster_;
    std::size_t von_ = 0;
    std::size_t gefunden_ = std::string_view::npos;
    bool gesucht_ = false;
};

// "=?charset?B|Q?data?=" at one position of a text.
struct KodiertesWort {
    std::string_view zeichensatz;  // without a language suffix
    char art;                      // 'B' or 'Q'
    std::string_view daten;
    std::size_t ende;  // just after "?="
};

// The encoded word starting at `text[anfang]` (which holds "=?"), when it is well-formed enough to
// read. Its data runs to the next "?=", blanks included, as some mail programs write them.
std::optional<KodiertesWort> leseKodiertesWort(std::string_view text, std::size_t anfang,
                                               Sucher& wortEnden) {
    std::size_t stelle = anfang + 2;
    const std::size_t zeichensatzAnfang = stelle;
    while (stelle < text.size() && text[stelle] != '?') {
        const auto zeichen = static_cast<unsigned char>(text[stelle]);
        if (zeichen <= ' ' || zeichen > '~') return std::nullopt;
        ++stelle;
    }
    if (stelle == zeichensatzAnfang || stelle + 2 >= text.size()) return std::nullopt;
    const char art = static_cast<char>(kleinAscii(text[stelle + 1]) - 'a' + 'A');
    if ((art != 'B' && art != 'Q') || text[stelle + 2] != '?') return std::nullopt;
    const std::size_t datenAnfang = stelle + 3;
    const std::size_t datenEnde = wortEnden.ab(datenAnfang);
    if (datenEnde == std::string_view::npos) return std::nullopt;
    std::string_view zeichensatz = text.substr(zeichensatzAnfang, stelle - zeichensatzAnfang);
    zeichensatz = zeichensatz.substr(0, zeichensatz.find('*'));
    if (zeichensatz.empty()) return std::nullopt;
    return KodiertesWort{zeichensatz, art, text.substr(datenAnfang, datenEnde - datenAnfang),
                         datenEnde + 2};
}

std::string qDekodieren(std::string_view daten) {
    std::string bytes;
    bytes.reserve(daten.size());
    for (std::size_t i = 0; i < daten.size(); ++i) {
        const char zeichen = daten[i];
        if (zeichen == '_') {
            bytes += ' ';
            continue;
        }
        if (zeichen == '=' && i + 2 < daten.size()) {
            const int hoch = hexWert(daten[i + 1]);
            const int tief = hexWert(daten[i + 2]);
            if (hoch >= 0 && tief >= 0) {
                bytes += static_cast<char>(hoch * 16 + tief);
                i += 2;
                continue;
            }
        }
        bytes += zeichen;
    }
    return bytes;
}

std::string dekodiert(const KodiertesWort& wort) {
    return wort.art == 'B' ? base64Nachsichtig(wort.daten) : qDekodieren(wort.daten);
}

// One line of `text` from `anfang`, without its line end, and where the next line starts.
std::pair<std::string_view, std::size_t> zeileAb(std::string_view text, std::size_t anfang) {
    const auto umbruch = text.find('\n', anfang);
    const std::size_t ende = umbruch == std::string_view::npos ? text.size() : umbruch;
    std::string_view zeile = text.substr(anfang, ende - anfang);
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    return {zeile, umbruch == std::string_view::npos ? text.size() : umbruch + 1};
}

// What follows "<feldname>:" when `zeile` starts that field.
std::optional<std::string_view> wertNachFeldname(std::string_view zeile,
                                                 std::string_view feldname) {
    if (feldname.empty() || !beginntOhneGross(zeile, feldname)) return std::nullopt;
    std::string_view rest = ohneLeerzeichenVorne(zeile.substr(feldname.size()), blankUndTab);
    if (!verbrauche(rest, ":")) return std::nullopt;
    return ohneLeerzeichenVorne(rest, blankUndTab);
}

// A quoted string from `text[anfang]` (the opening quote): its content with backslash escapes
// undone, and the position after the closing quote (the end of the text when it is missing).
std::pair<std::string, std::size_t> leseQuote(std::string_view text, std::size_t anfang) {
    std::string inhalt;
    std::size_t stelle = anfang + 1;
    while (stelle < text.size()) {
        const char zeichen = text[stelle];
        if (zeichen == '"') return {std::move(inhalt), stelle + 1};
        if (zeichen == '\\' && stelle + 1 < text.size()) ++stelle;
        inhalt += text[stelle];
        ++stelle;
    }
    return {std::move(inhalt), stelle};
}

// A comment from `text[anfang]` (the opening parenthesis), nested ones included: its content
// without the outer parentheses, escapes undone, and the position after it.
std::pair<std::string, std::size_t> leseKommentar(std::string_view text, std::size_t anfang) {
    std::string inhalt;
    int tiefe = 1;
    std::size_t stelle = anfang + 1;
    while (stelle < text.size()) {
        const char zeichen = text[stelle];
        if (zeichen == '\\' && stelle + 1 < text.size()) {
            inhalt += text[stelle + 1];
            stelle += 2;
            continue;
        }
        if (zeichen == '(') ++tiefe;
        if (zeichen == ')' && --tiefe == 0) return {std::move(inhalt), stelle + 1};
        inhalt += zeichen;
        ++stelle;
    }
    return {std::move(inhalt), stelle};
}

void blankAnhaengen(std::string& text) {
    if (!text.empty() && text.back() != ' ') text += ' ';
}

// One entry of an address list while it is read.
struct Eintrag {
    std::string anzeige;    // display text: quotes undone, comments in parentheses, blanks single
    std::string kern;       // the text outside comments and angle brackets, quotes kept
    std::string kommentar;  // what the comments say
    std::string winkel;     // between the first pair of angle brackets
    bool hatWinkel = false;
};

// `text` without its double quotes and with backslash escapes undone.
std::string ohneQuotes(std::string_view text) {
    std::string ergebnis;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') continue;
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        ergebnis += text[i];
    }
    return ergebnis;
}

// Where the last word of `kern` begins, looking past blanks inside quotes; 0 for one word.
std::size_t letztesWort(std::string_view kern) {
    std::size_t anfang = 0;
    bool inQuote = false;
    for (std::size_t i = 0; i < kern.size(); ++i) {
        if (kern[i] == '\\') {
            ++i;
        } else if (kern[i] == '"') {
            inQuote = !inQuote;
        } else if (kern[i] == ' ' && !inQuote) {
            anfang = i + 1;
        }
    }
    return anfang;
}

// Data of an encoded word that can be taken whole inside an address list: it does not reach over
// blanks, brackets, quotes or the start of another word, so a word left without its end cannot
// swallow the next address. Scanning stops at the first such character, which keeps a list full
// of broken words linear.
bool istKompakt(std::string_view daten) {
    constexpr std::string_view grenzen = " \t\r\n<>\"()";
    for (std::size_t i = 0; i < daten.size(); ++i) {
        if (grenzen.find(daten[i]) != std::string_view::npos) return false;
        if (daten[i] == '=' && i + 1 < daten.size() && daten[i + 1] == '?') return false;
    }
    return true;
}

void eintragAbschliessen(const Eintrag& eintrag, std::vector<Adresse>& liste) {
    std::string_view adresse;
    std::string name;
    if (eintrag.hatWinkel) {
        adresse = trimme(eintrag.winkel, leerzeichen);
        // An obsolete source route "@relay,@relay:user@host" names the relays before the address.
        if (adresse.starts_with('@') && adresse.find(':') != std::string_view::npos) {
            adresse = adresse.substr(adresse.rfind(':') + 1);
        }
        name = trimme(eintrag.anzeige, leerzeichen);
        if (name.empty()) name = trimme(eintrag.kommentar, leerzeichen);
    } else {
        const std::string_view kern = trimme(eintrag.kern, " <>");
        if (kern.empty()) return;
        const std::size_t wort = letztesWort(kern);
        const bool nameVorAdresse =
            wort > 0 && kern.substr(wort).find('@') != std::string_view::npos;
        if (nameVorAdresse) {
            adresse = kern.substr(wort);
            name = trimme(ohneQuotes(kern.substr(0, wort)), leerzeichen);
        } else {
            adresse = kern;
            name = trimme(eintrag.kommentar, leerzeichen);
        }
    }
    if (adresse.empty() && name.empty()) return;
    liste.push_back({wortDekodieren(name), nachUtf8(adresse)});
}

// The position of the next ";" at or after `stelle` outside quoted strings, or the end.
std::size_t naechstesSemikolon(std::string_view text, std::size_t stelle) {
    while (stelle < text.size()) {
        if (text[stelle] == ';') return stelle;
        if (text[stelle] == '"') {
            stelle = leseQuote(text, stelle).second;
            continue;
        }
        ++stelle;
    }
    return text.size();
}

// Characters of a parameter name: a MIME token without "*", "'" and "%", which RFC 2231 gives a
// meaning.
bool istNamenszeichen(char zeichen) {
    constexpr std::string_view sonderzeichen = "()<>@,;:\\\"/[]?=*'%";
    const auto byte = static_cast<unsigned char>(zeichen);
    return byte > ' ' && byte < 0x7F && sonderzeichen.find(zeichen) == std::string_view::npos;
}

// "<charset>'<language>'<text>" split in charset and text; without the two apostrophes the whole
// value is the text.
std::pair<std::string_view, std::string_view> zeichensatzUndText(std::string_view wert) {
    const auto erstes = wert.find('\'');
    if (erstes == std::string_view::npos) return {{}, wert};
    const auto zweites = wert.find('\'', erstes + 1);
    if (zweites == std::string_view::npos) return {{}, wert};
    return {wert.substr(0, erstes), wert.substr(zweites + 1)};
}

struct Abschnitt {
    bool erweitert;
    std::string wert;
};

std::string abschnitteZusammen(const std::map<std::uint64_t, Abschnitt>& abschnitte) {
    std::string_view zeichensatz;
    std::string bytes;
    for (const auto& [nummer, abschnitt] : abschnitte) {
        if (!abschnitt.erweitert) {
            bytes += abschnitt.wert;
            continue;
        }
        std::string_view text = abschnitt.wert;
        if (nummer == 0) std::tie(zeichensatz, text) = zeichensatzUndText(abschnitt.wert);
        bytes += urlDekodieren(text, false);
    }
    return nachUtf8(bytes, zeichensatz);
}

struct Endung {
    std::string_view typ;
    std::string_view endung;
};

constexpr Endung endungen[] = {
    {"application/pdf", "pdf"},
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/heic", "heic"},
    {"image/tiff", "tif"},
    {"image/bmp", "bmp"},
    {"image/svg+xml", "svg"},
    {"message/rfc822", "eml"},
    {"text/calendar", "ics"},
    {"text/vcard", "vcf"},
    {"text/x-vcard", "vcf"},
    {"text/plain", "txt"},
    {"text/html", "html"},
    {"text/csv", "csv"},
    {"application/zip", "zip"},
    {"application/x-zip-compressed", "zip"},
    {"application/msword", "doc"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/vnd.ms-excel", "xls"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/vnd.ms-powerpoint", "ppt"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application/vnd.oasis.opendocument.text", "odt"},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
    {"application/rtf", "rtf"},
    {"application/json", "json"},
    {"application/xml", "xml"},
    {"text/xml", "xml"},
    {"audio/mpeg", "mp3"},
    {"audio/mp4", "m4a"},
    {"audio/wav", "wav"},
    {"video/mp4", "mp4"},
    {"video/quicktime", "mov"},
};

}  // namespace

std::string kopfWertRoh(std::string_view rohKopf, std::string_view feldname) {
    std::string wert;
    bool gefunden = false;
    std::size_t stelle = 0;
    while (stelle < rohKopf.size()) {
        const auto [zeile, naechste] = zeileAb(rohKopf, stelle);
        if (zeile.empty()) break;  // the empty line that ends the header
        stelle = naechste;
        if (gefunden) {
            if (zeile[0] != ' ' && zeile[0] != '\t') break;
            wert += ' ';
            wert += ohneLeerzeichenVorne(zeile, blankUndTab);
            continue;
        }
        if (zeile[0] == ' ' || zeile[0] == '\t') continue;
        if (const auto anfang = wertNachFeldname(zeile, feldname)) {
            wert = *anfang;
            gefunden = true;
        }
    }
    return std::string(trimme(wert));
}

std::string kopfWert(std::string_view rohKopf, std::string_view feldname) {
    return wortDekodieren(kopfWertRoh(rohKopf, feldname));
}

std::string wortDekodieren(std::string_view text) {
    if (text.find("=?") == std::string_view::npos) return nachUtf8(text);
    std::string ausgabe;
    ausgabe.reserve(text.size());
    // The decoded bytes of adjacent words in one charset, converted together once the run ends.
    std::string lauf;
    std::string_view laufZeichensatz;
    bool hatLauf = false;
    std::size_t klartextAnfang = 0;
    std::size_t stelle = 0;
    Sucher wortEnden(text, "?=");
    while (true) {
        const std::size_t anfang = text.find("=?", stelle);
        if (anfang == std::string_view::npos) break;
        const auto wort = leseKodiertesWort(text, anfang, wortEnden);
        if (!wort) {
            stelle = anfang + 1;
            continue;
        }
        const std::string_view dazwischen = text.substr(klartextAnfang, anfang - klartextAnfang);
        const bool nurBlanksSeitLauf = hatLauf && bestehtNurAusLeerzeichen(dazwischen);
        if (nurBlanksSeitLauf && gleichOhneGross(laufZeichensatz, wort->zeichensatz)) {
            lauf += dekodiert(*wort);
        } else {
            if (hatLauf) ausgabe += nachUtf8(lauf, laufZeichensatz);
            if (!nurBlanksSeitLauf) ausgabe += nachUtf8(dazwischen);
            lauf = dekodiert(*wort);
            laufZeichensatz = wort->zeichensatz;
            hatLauf = true;
        }
        klartextAnfang = stelle = wort->ende;
    }
    if (hatLauf) ausgabe += nachUtf8(lauf, laufZeichensatz);
    ausgabe += nachUtf8(text.substr(klartextAnfang));
    return ausgabe;
}

std::vector<Adresse> adressen(std::string_view rohWert) {
    std::vector<Adresse> liste;
    Eintrag eintrag;
    Sucher wortEnden(rohWert, "?=");
    Sucher winkelEnden(rohWert, ">");
    std::size_t stelle = 0;
    while (stelle < rohWert.size()) {
        const char zeichen = rohWert[stelle];
        if (zeichen == '"') {
            auto [inhalt, weiter] = leseQuote(rohWert, stelle);
            eintrag.anzeige += inhalt;
            eintrag.kern += rohWert.substr(stelle, weiter - stelle);
            stelle = weiter;
        } else if (zeichen == '(') {
            auto [inhalt, weiter] = leseKommentar(rohWert, stelle);
            blankAnhaengen(eintrag.anzeige);
            eintrag.anzeige += '(';
            eintrag.anzeige += inhalt;
            eintrag.anzeige += ')';
            blankAnhaengen(eintrag.kern);
            blankAnhaengen(eintrag.kommentar);
            eintrag.kommentar += inhalt;
            stelle = weiter;
        } else if (zeichen == '<') {
            std::size_t ende = winkelEnden.ab(stelle + 1);
            // An unclosed bracket holds the address up to the end of its entry.
            const bool offen = ende == std::string_view::npos;
            if (offen) ende = std::min(rohWert.find(',', stelle), rohWert.size());
            if (!eintrag.hatWinkel) {
                eintrag.winkel = rohWert.substr(stelle + 1, ende - stelle - 1);
                eintrag.hatWinkel = true;
            }
            stelle = offen ? ende : ende + 1;
        } else if (zeichen == ',' || zeichen == ';') {
            eintragAbschliessen(eintrag, liste);
            eintrag = {};
            ++stelle;
        } else if (zeichen == ':' && !eintrag.hatWinkel) {
            eintrag = {};  // the name of a group, not of a mailbox
            ++stelle;
        } else if (istLeerzeichen(zeichen)) {
            blankAnhaengen(eintrag.anzeige);
            blankAnhaengen(eintrag.kern);
            ++stelle;
        } else {
            std::size_t ende = stelle + 1;
            if (zeichen == '\\' && ende < rohWert.size()) {
                ++ende;
            } else if (rohWert.substr(stelle, 2) == "=?") {
                // Taken whole, so that a comma some programs leave unencoded in an encoded word
                // does not split the name.
                const auto wort = leseKodiertesWort(rohWert, stelle, wortEnden);
                if (wort && istKompakt(wort->daten)) ende = wort->ende;
            }
            const std::string_view stueck = rohWert.substr(stelle, ende - stelle);
            eintrag.anzeige += zeichen == '\\' ? stueck.substr(1) : stueck;
            eintrag.kern += stueck;
            stelle = ende;
        }
    }
    eintragAbschliessen(eintrag, liste);
    return liste;
}

std::string hauptwert(std::string_view kopfwertRoh) {
    return kleinAscii(trimme(kopfwertRoh.substr(0, kopfwertRoh.find(';'))));
}

std::map<std::string, std::string> parameter(std::string_view kopfwertRoh) {
    std::map<std::string, std::string> werte;
    std::map<std::string, std::string> erweiterte;
    std::map<std::string, std::map<std::uint64_t, Abschnitt>> abschnitte;
    const std::string_view text = kopfwertRoh;
    std::size_t stelle = naechstesSemikolon(text, 0);
    while (stelle < text.size()) {
        std::string_view rest = ohneLeerzeichenVorne(text.substr(stelle + 1), leerzeichen);
        const auto position = [&] { return text.size() - rest.size(); };
        std::size_t laenge = 0;
        while (laenge < rest.size() && istNamenszeichen(rest[laenge]))
            ++laenge;
        std::string name = kleinAscii(rest.substr(0, laenge));
        rest.remove_prefix(laenge);
        std::optional<std::uint64_t> nummer;
        bool erweitert = false;
        if (verbrauche(rest, "*")) {
            nummer = verbraucheZahl(rest);
            erweitert = !nummer || verbrauche(rest, "*");
        }
        rest = ohneLeerzeichenVorne(rest, leerzeichen);
        if (name.empty() || !verbrauche(rest, "=")) {
            stelle = naechstesSemikolon(text, position());
            continue;
        }
        rest = ohneLeerzeichenVorne(rest, leerzeichen);
        std::string wert;
        if (!rest.empty() && rest[0] == '"') {
            auto [inhalt, weiter] = leseQuote(text, position());
            wert = std::move(inhalt);
            stelle = naechstesSemikolon(text, weiter);
        } else {
            stelle = naechstesSemikolon(text, position());
            wert = trimme(text.substr(position(), stelle - position()), leerzeichen);
        }
        if (nummer) {
            abschnitte[name].try_emplace(*nummer, Abschnitt{erweitert, std::move(wert)});
        } else if (erweitert) {
            erweiterte.try_emplace(std::move(name), std::move(wert));
        } else {
            werte.try_emplace(std::move(name), std::move(wert));
        }
    }
    for (const auto& [name, wert] : erweiterte) {
        const auto [zeichensatz, kodiert] = zeichensatzUndText(wert);
        werte[name] = nachUtf8(urlDekodieren(kodiert, false), zeichensatz);
    }
    for (const auto& [name, teile] : abschnitte)
        werte[name] = abschnitteZusammen(teile);
    return werte;
}

std::string endungAusTyp(std::string_view mimeTyp) {
    const std::string typ = kleinAscii(trimme(mimeTyp));
    for (const Endung& eintrag : endungen) {
        if (eintrag.typ == typ) return std::string(eintrag.endung);
    }
    return {};
}

}  // namespace nevlo::mime

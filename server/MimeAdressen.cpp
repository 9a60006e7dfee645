#include "Mime.h"
#include "MimeIntern.h"

#include "grundlagen/Text.h"

#include <algorithm>

namespace nevlo::mime {

using namespace intern;

namespace {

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

}  // namespace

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

}  // namespace nevlo::mime

/*
 * Tokenises IMAP response text into Wert trees. Zerleger holds the unread rest as a view into the
 * caller's text and consumes it from the front. leseWert picks the form by the first byte,
 * leseFolge collects values up to ")" or the end, and lists recurse with a depth counter.
 * Malformed input ends in unverstaendlich, which throws, and alle also throws when a stray ")" is
 * left over.
 */
#include "ImapAntwort.h"
#include "ImapIntern.h"

#include "grundlagen/Fehler.h"
#include "grundlagen/Text.h"

#include <array>

namespace nevlo::imap {

namespace intern {

void unverstaendlich() {
    throw ImapFehler("Unverständliche Antwort des Mailservers");
}

}  // namespace intern

namespace {

using intern::unverstaendlich;

// Deep enough for any BODYSTRUCTURE a real message has; a hostile server gets no further.
constexpr int maxTiefe = 100;

// The item names after which "[" opens a FETCH section instead of staying inside the atom.
constexpr std::array<std::string_view, 5> abschnittsnamen = {"BODY", "BODY.PEEK", "BINARY",
                                                             "BINARY.PEEK", "BINARY.SIZE"};

bool istSteuerzeichen(char zeichen) {
    const auto wert = static_cast<unsigned char>(zeichen);
    // This covers CR, LF and TAB, so an atom also ends at a line end inside a literal-bearing
    // response.
    return wert < 0x20 || wert == 0x7f;
}

// Ends an atom. "]" and "[" do not: folder names use both ("[Gmail]/Sent Mail").
bool endetAtom(char zeichen) {
    return zeichen == ' ' || zeichen == '(' || zeichen == ')' || zeichen == '"' ||
           istSteuerzeichen(zeichen);
}

bool istAbschnittsname(std::string_view name) {
    for (const auto kandidat : abschnittsnamen) {
        if (gleichOhneGross(kandidat, name)) return true;
    }
    return false;
}

bool nurZiffern(std::string_view text) {
    if (text.empty()) return false;
    for (const char zeichen : text) {
        if (zeichen < '0' || zeichen > '9') return false;
    }
    return true;
}

class Zerleger {
public:
    explicit Zerleger(std::string_view text) : rest_(text) {}

    std::vector<Wert> alle() {
        std::vector<Wert> werte;
        leseFolge(werte, 0);
        if (!rest_.empty()) unverstaendlich();  // a ")" without its "("
        return werte;
    }

private:
    // Values up to the end of the text or up to a ")", which is left for the caller.
    void leseFolge(std::vector<Wert>& ziel, int tiefe) {
        for (;;) {
            while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) {
                rest_.remove_prefix(1);
            }
            // The ")" is left unread so that leseListe can consume it; at the top level, alle
            // refuses it.
            if (rest_.empty() || rest_.front() == ')') return;
            ziel.push_back(leseWert(tiefe));
        }
    }

    Wert leseWert(int tiefe) {
        const char erstes = rest_.front();
        if (erstes == '(') return leseListe(tiefe);
        if (erstes == '"') return leseQuote();
        if (erstes == '{') return leseLiteral();
        // "~{" announces a binary literal. The tilde is dropped and the rest reads as a plain
        // literal.
        if (erstes == '~' && rest_.size() > 1 && rest_[1] == '{') {
            rest_.remove_prefix(1);
            return leseLiteral();
        }
        return leseAtom();
    }

    Wert leseListe(int tiefe) {
        // The depth is checked before anything is consumed: 100 nested lists are read, and the
        // 101st throws.
        if (tiefe >= maxTiefe) unverstaendlich();
        rest_.remove_prefix(1);
        Wert wert;
        wert.art = Wertart::liste;
        leseFolge(wert.liste, tiefe + 1);
        if (!verbrauche(rest_, ")")) unverstaendlich();
        return wert;
    }

    Wert leseQuote() {
        Wert wert;
        wert.art = Wertart::text;
        std::size_t i = 1;
        for (;;) {
            if (i >= rest_.size()) unverstaendlich();
            char zeichen = rest_[i++];
            if (zeichen == '"') break;
            if (zeichen == '\\') {
                if (i >= rest_.size()) unverstaendlich();
                zeichen = rest_[i++];
            }
            // A CR or LF is refused even after a backslash, so a quoted string never spans lines.
            if (zeichen == '\r' || zeichen == '\n') unverstaendlich();
            wert.text += zeichen;
        }
        rest_.remove_prefix(i);
        return wert;
    }

    Wert leseLiteral() {
        rest_.remove_prefix(1);
        const auto laenge = verbraucheZahl(rest_);
        if (!laenge) unverstaendlich();
        // The "+" of a non-synchronising literal is optional and ignored.
        verbrauche(rest_, "+");
        if (!verbrauche(rest_, "}")) unverstaendlich();
        // A bare LF is accepted as well as CRLF.
        if (!verbrauche(rest_, "\r\n") && !verbrauche(rest_, "\n")) unverstaendlich();
        // The length is compared as a 64-bit value before the cast, so it is never truncated.
        if (*laenge > rest_.size()) unverstaendlich();
        const auto groesse = static_cast<std::size_t>(*laenge);
        Wert wert;
        wert.art = Wertart::literal;
        wert.text.assign(rest_.substr(0, groesse));
        rest_.remove_prefix(groesse);
        return wert;
    }

    Wert leseAtom() {
        std::size_t laenge = 0;
        while (laenge < rest_.size() && !endetAtom(rest_[laenge])) {
            // "[" ends the atom only when the text read so far names a section.
            // "BODY.PEEK[HEADER]" splits into "BODY.PEEK" and its section, while "[Gmail]/Sent"
            // stays one atom.
            if (rest_[laenge] == '[' && istAbschnittsname(rest_.substr(0, laenge))) break;
            ++laenge;
        }
        if (laenge == 0) unverstaendlich();
        Wert wert;
        wert.text.assign(rest_.substr(0, laenge));
        rest_.remove_prefix(laenge);
        // The loop above stops at "[" only after a section name, so this branch is taken for
        // sections alone.
        if (!rest_.empty() && rest_.front() == '[') {
            leseAbschnitt(wert);
            return wert;
        }
        if (gleichOhneGross(wert.text, "NIL")) {
            wert.art = Wertart::nil;
        } else if (nurZiffern(wert.text)) {
            std::string_view ziffern = wert.text;
            if (const auto zahl = verbraucheZahl(ziffern)) {
                wert.art = Wertart::zahl;
                wert.zahl = *zahl;
            }
        }
        return wert;
    }

    // "[section]" and an optional "<origin>" after an item name. Quoted header names may hold "]".
    void leseAbschnitt(Wert& wert) {
        // Quotes are tracked so that a "]" inside a quoted header name does not end the section; a
        // backslash inside quotes skips the next byte. Example: BODY[HEADER.FIELDS ("X]")].
        bool inQuote = false;
        std::size_t i = 1;
        for (;; ++i) {
            if (i >= rest_.size() || rest_[i] == '\r' || rest_[i] == '\n') unverstaendlich();
            const char zeichen = rest_[i];
            if (inQuote && zeichen == '\\') {
                ++i;
            } else if (zeichen == '"') {
                inQuote = !inQuote;
            } else if (!inQuote && zeichen == ']') {
                break;
            }
        }
        wert.abschnitt.emplace(rest_.substr(1, i - 1));
        rest_.remove_prefix(i + 1);
        // The origin is optional, but a "<" must be followed by a number and ">": "<0>" gives
        // ursprung 0.
        if (verbrauche(rest_, "<")) {
            const auto ursprung = verbraucheZahl(rest_);
            if (!ursprung || !verbrauche(rest_, ">")) unverstaendlich();
            wert.ursprung = ursprung;
        }
    }

    std::string_view rest_;
};

}  // namespace

bool Wert::istZeichenkette() const {
    // A section item such as BODY[] has art atom but is not a string.
    return art != Wertart::liste && !abschnitt;
}

bool Wert::istWort(std::string_view wort) const {
    // Numbers and NIL count as words because their text keeps the digits or "NIL" as sent.
    return (art == Wertart::atom || art == Wertart::nil || art == Wertart::zahl) && !abschnitt &&
           gleichOhneGross(text, wort);
}

std::vector<Wert> werteLesen(std::string_view text) {
    return Zerleger(text).alle();
}

}  // namespace nevlo::imap

/*
 * Builds IMAP command text as a list of pieces. Every piece but the last ends in a literal
 * announcement, and the next piece begins with that literal's bytes. wort, zeichenkette and
 * literal only ever append to the last piece. stuecke adds the tag to a copy, so the stored
 * command stays tag-free and can be written again under a new tag.
 */
#include "ImapBefehl.h"

#include "Zeichensatz.h"
#include "grundlagen/Fehler.h"

#include <cstdio>

namespace nevlo::imap {

namespace {

// Chooses between a quoted string and a literal. CR, LF or NUL always forces a literal. Bytes at
// or above 0x80 may be quoted only when UTF-8 is assumed and the whole string is valid UTF-8, so
// "Entwürfe" with utf8Angenommen false goes as a literal.
bool passtInQuotes(std::string_view bytes, bool utf8Angenommen) {
    bool achtBit = false;
    for (const char zeichen : bytes) {
        if (zeichen == '\r' || zeichen == '\n' || zeichen == '\0') return false;
        if (static_cast<unsigned char>(zeichen) >= 0x80) achtBit = true;
    }
    return !achtBit || (utf8Angenommen && istGueltigesUtf8(bytes));
}

}  // namespace

std::string imapTag(std::uint64_t zaehler) {
    char puffer[32];
    // "%04llu" pads to four digits but never cuts, so 7 gives "G0007" and 12345 gives "G12345"; 32
    // bytes hold any 64-bit count.
    std::snprintf(puffer, sizeof puffer, "G%04llu", static_cast<unsigned long long>(zaehler));
    return puffer;
}

std::string quotiert(std::string_view bytes) {
    std::string ergebnis;
    ergebnis.reserve(bytes.size() + 2);
    ergebnis += '"';
    for (const char zeichen : bytes) {
        if (zeichen == '"' || zeichen == '\\') ergebnis += '\\';
        ergebnis += zeichen;
    }
    ergebnis += '"';
    return ergebnis;
}

ImapBefehl::ImapBefehl(std::string_view name) {
    stuecke_.emplace_back();
    wort(name);
}

ImapBefehl& ImapBefehl::wort(std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw ImapFehler("Ungültiges Zeichen in einem Befehl an den Mailserver.");
    }
    // After a literal its bytes end the piece, and the command goes on after a blank.
    const bool amAnfang = stuecke_.size() == 1 && stuecke_.back().empty();
    // Only the command name, written into the empty first piece, goes without a leading blank. The
    // empty piece opened by literal() makes the size greater than one, so the text after a literal
    // starts with a blank.
    if (!amAnfang) stuecke_.back() += ' ';
    stuecke_.back() += text;
    return *this;
}

ImapBefehl& ImapBefehl::zeichenkette(std::string_view bytes, bool utf8Angenommen) {
    if (!passtInQuotes(bytes, utf8Angenommen)) return literal(bytes);
    return wort(quotiert(bytes));
}

ImapBefehl& ImapBefehl::literal(std::string_view bytes) {
    // Built step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on "{" + to_string(n) + "}".
    std::string ankuendigung = "{";
    ankuendigung += std::to_string(bytes.size());
    ankuendigung += '}';
    wort(ankuendigung);
    // The literal's bytes open a new piece and are not checked for CR, LF or NUL, since the
    // announced length frames them.
    stuecke_.emplace_back(bytes);
    return *this;
}

std::vector<std::string> ImapBefehl::stuecke(std::string_view tag) const {
    std::vector<std::string> ergebnis = stuecke_;
    ergebnis.front().insert(0, std::string(tag) + " ");
    return ergebnis;
}

}  // namespace nevlo::imap

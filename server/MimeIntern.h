#pragma once

// Scanners that the header, address and part readers of the MIME reader share. Internal: only
// the Mime*.cpp files include this.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nevlo::mime::intern {

constexpr std::string_view leerzeichen = " \t\r\n";
constexpr std::string_view blankUndTab = " \t";

inline bool istLeerzeichen(char zeichen) {
    return zeichen == ' ' || zeichen == '\t' || zeichen == '\r' || zeichen == '\n';
}

std::string_view ohneLeerzeichenVorne(std::string_view text, std::string_view zeichen);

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
                                               Sucher& wortEnden);

// One line of `text` from `anfang`, without its line end, and where the next line starts.
std::pair<std::string_view, std::size_t> zeileAb(std::string_view text, std::size_t anfang);

// A quoted string from `text[anfang]` (the opening quote): its content with backslash escapes
// undone, and the position after the closing quote (the end of the text when it is missing).
std::pair<std::string, std::size_t> leseQuote(std::string_view text, std::size_t anfang);

// One part of a message as the walk sees it: views into the raw message, nothing copied. The walk
// gives `zerlegen` and `ohneAnhang` the same tree, so their part numbers always agree.
struct Knoten {
    enum class Art {
        Behaelter,    // a multipart container: its parts are `kinder`
        Koerpertext,  // text/plain or text/html shown as the message text
        Teil,         // every other leaf: a numbered part
    };
    Art art = Art::Teil;
    std::string_view ganz;       // the part as it stands: head, empty line, body
    std::string_view kopf;       // the head up to its last line end, without the empty line
    std::string_view koerper;    // the raw body
    std::string typ;             // lower-cased; "text/plain" without Content-Type
    std::string zeichensatz;     // the charset parameter of Content-Type
    std::string disposition;     // lower-cased
    std::string kodierung;       // lower-cased Content-Transfer-Encoding
    std::string name;            // decoded file name; a forwarded message has its default name
    std::string inhaltsId;       // Content-ID without angle brackets and blanks
    std::string grenze;          // the boundary of a container
    std::size_t nummer = 0;      // a Teil's part number
    std::size_t teileBis = 0;    // the part numbers below a node are [nummer, teileBis)
    std::vector<Knoten> kinder;  // the parts of a container, in order
};

// The tree of the message `roh`, numbered in walk order.
Knoten baum(std::string_view roh);

// The body of a leaf with its transfer encoding undone.
std::string dekodierterKoerper(const Knoten& knoten);

}  // namespace nevlo::mime::intern

/*
 * Provides ASCII text helpers used across the server: trimming, case folding and comparison, hex
 * digit checks, and cursor-style parsing that consumes a literal or a decimal number from the
 * front of a string_view. It also encodes base64 and decodes it in a strict and a lenient variant,
 * decodes quoted-printable, encodes and decodes percent escapes, and splits form bodies into
 * fields. Both base64 decoders share base64Wert; the strict one feeds a Base64Sammler, the lenient
 * one a precomputed 256-entry table. Nothing keeps state between calls.
 */
#include "grundlagen/Text.h"

#include <array>
#include <cstdint>
#include <limits>

namespace nevlo {

namespace {

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each alphabet character to 0 to 63. Every other character, '=' included, gives -1, and both
// decoders rely on that value to reject, skip or stop.
constexpr int base64Wert(char zeichen) {
    if (zeichen >= 'A' && zeichen <= 'Z') return zeichen - 'A';
    if (zeichen >= 'a' && zeichen <= 'z') return zeichen - 'a' + 26;
    if (zeichen >= '0' && zeichen <= '9') return zeichen - '0' + 52;
    if (zeichen == '+') return 62;
    if (zeichen == '/') return 63;
    return -1;
}

// Appends the bytes of the 6-bit groups collected so far.
class Base64Sammler {
public:
    // Example for "QQ": 'Q' is 16. After the first call puffer_ is 16 with 6 bits. After the
    // second it is 1040 with 12 bits, so one byte (1040 >> 4) & 0xff, which is 65, goes out and 4
    // bits stay.
    void nimm(int wert) {
        puffer_ = (puffer_ << 6) | static_cast<unsigned>(wert);
        bits_ += 6;
        if (bits_ >= 8) {
            bits_ -= 8;
            ausgabe_ += static_cast<char>((puffer_ >> bits_) & 0xff);
        }
    }
    // Bits left over that do not make a whole byte must be zero in canonical base64.
    bool restIstNull() const { return (puffer_ & ((1u << bits_) - 1)) == 0; }
    std::string& ausgabe() { return ausgabe_; }

private:
    // Keeps shifting left, and high bits fall off by unsigned wraparound; only the lowest bits_ +
    // 8 bits are ever read.
    unsigned puffer_ = 0;
    // Bits in puffer_ not yet written out; after each nimm this count is below 8.
    int bits_ = 0;
    std::string ausgabe_;
};

}  // namespace

// Returns a view into `text`, so it must not outlive the caller's buffer; text made only of
// `zeichen` gives an empty view.
std::string_view trimme(std::string_view text, std::string_view zeichen) {
    const auto anfang = text.find_first_not_of(zeichen);
    if (anfang == std::string_view::npos) return {};
    const auto ende = text.find_last_not_of(zeichen);
    return text.substr(anfang, ende - anfang + 1);
}

int hexWert(char zeichen) {
    if (zeichen >= '0' && zeichen <= '9') return zeichen - '0';
    if (zeichen >= 'a' && zeichen <= 'f') return zeichen - 'a' + 10;
    if (zeichen >= 'A' && zeichen <= 'F') return zeichen - 'A' + 10;
    return -1;
}

// Upper-case hex fails, and an empty text passes only when laenge is 0.
bool istKleinHex(std::string_view text, std::size_t laenge) {
    return text.size() == laenge &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string kleinAscii(std::string_view text) {
    std::string ergebnis(text);
    for (char& zeichen : ergebnis)
        zeichen = kleinAscii(zeichen);
    return ergebnis;
}

std::string grossAscii(std::string_view text) {
    std::string ergebnis(text);
    for (char& zeichen : ergebnis) {
        if (zeichen >= 'a' && zeichen <= 'z') zeichen = static_cast<char>(zeichen - 'a' + 'A');
    }
    return ergebnis;
}

bool gleichOhneGross(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (kleinAscii(a[i]) != kleinAscii(b[i])) return false;
    }
    return true;
}

bool beginntOhneGross(std::string_view text, std::string_view anfang) {
    return text.size() >= anfang.size() && gleichOhneGross(text.substr(0, anfang.size()), anfang);
}

// substr shortens to what is left, so a shorter `rest` never matches; an empty `erwartet` always
// succeeds.
bool verbrauche(std::string_view& rest, std::string_view erwartet) {
    if (rest.substr(0, erwartet.size()) != erwartet) return false;
    rest.remove_prefix(erwartet.size());
    return true;
}

std::optional<std::uint64_t> verbraucheZahl(std::string_view& rest) {
    std::uint64_t wert = 0;
    std::size_t laenge = 0;
    constexpr auto grenze = std::numeric_limits<std::uint64_t>::max();
    while (laenge < rest.size() && rest[laenge] >= '0' && rest[laenge] <= '9') {
        const auto ziffer = static_cast<std::uint64_t>(rest[laenge] - '0');
        // Stops before wraparound: for wert 1844674407370955161, digit 5 still fits and gives the
        // maximum, while digit 6 exceeds (max - 6) / 10 = 1844674407370955160 and fails.
        if (wert > (grenze - ziffer) / 10) return std::nullopt;
        wert = wert * 10 + ziffer;
        ++laenge;
    }
    // On failure remove_prefix is never reached, so `rest` keeps any digits scanned.
    if (laenge == 0) return std::nullopt;
    rest.remove_prefix(laenge);
    return wert;
}

std::string base64(std::string_view bytes) {
    // Every started 3-byte group becomes 4 characters, for example 4 bytes give 8 characters, the
    // last two of them '='.
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    char* ziel = text.data();
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned gruppe = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        *ziel++ = base64Alphabet[(gruppe >> 18) & 63];
        *ziel++ = base64Alphabet[(gruppe >> 12) & 63];
        *ziel++ = base64Alphabet[(gruppe >> 6) & 63];
        *ziel++ = base64Alphabet[gruppe & 63];
    }
    // One or two bytes left over: one byte yields two characters plus "==", and two bytes yield
    // three characters plus "=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned gruppe = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) gruppe |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        *ziel++ = base64Alphabet[(gruppe >> 18) & 63];
        *ziel++ = base64Alphabet[(gruppe >> 12) & 63];
        *ziel++ = rest == 2 ? base64Alphabet[(gruppe >> 6) & 63] : '=';
        *ziel++ = '=';
    }
    return text;
}

std::optional<std::string> base64Streng(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t polster = 0;
    // At most two trailing '=' are set aside; a third, or any '=' further in, reaches base64Wert
    // and fails.
    while (polster < 2 && polster < text.size() && text[text.size() - 1 - polster] == '=') {
        ++polster;
    }
    Base64Sammler sammler;
    for (std::size_t i = 0; i < text.size() - polster; ++i) {
        const int wert = base64Wert(text[i]);
        if (wert < 0) return std::nullopt;
        sammler.nimm(wert);
    }
    // Rejects non-canonical endings: "QR==" leaves the 4 bits 0001 and fails, while "QQ==" gives
    // "A". An empty text decodes to an empty string.
    if (!sammler.restIstNull()) return std::nullopt;
    return std::move(sammler.ausgabe());
}

std::string base64Nachsichtig(std::string_view text) {
    // Mail bodies of many megabytes pass through here: one table lookup per character and bytes
    // written into a buffer sized up front.
    static constexpr auto werte = [] {
        std::array<std::int8_t, 256> tabelle{};
        for (int zeichen = 0; zeichen < 256; ++zeichen)
            tabelle[static_cast<std::size_t>(zeichen)] =
                static_cast<std::int8_t>(base64Wert(static_cast<char>(zeichen)));
        return tabelle;
    }();
    // At most text.size() / 4 whole groups of 3 bytes, plus at most 2 bytes from a tail, so +3
    // covers a text whose length is not a multiple of 4.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    char* ziel = bytes.data();
    std::uint32_t gruppe = 0;
    int anzahl = 0;
    for (const char zeichen : text) {
        const std::int8_t wert = werte[static_cast<unsigned char>(zeichen)];
        if (wert < 0) {
            // The first '=' ends decoding even in mid-text; line breaks and other foreign bytes
            // are skipped.
            if (zeichen == '=') break;
            continue;
        }
        gruppe = gruppe << 6 | static_cast<std::uint32_t>(wert);
        if (++anzahl == 4) {
            *ziel++ = static_cast<char>(gruppe >> 16);
            *ziel++ = static_cast<char>(gruppe >> 8);
            *ziel++ = static_cast<char>(gruppe);
            gruppe = 0;
            anzahl = 0;
        }
    }
    // Two or three characters left give the whole bytes their bits hold.
    if (anzahl == 2) *ziel++ = static_cast<char>(gruppe >> 4);
    if (anzahl == 3) {
        *ziel++ = static_cast<char>(gruppe >> 10);
        *ziel++ = static_cast<char>(gruppe >> 2);
    }
    // A single leftover character carries only 6 bits and gives no byte; the buffer shrinks to the
    // bytes actually written.
    bytes.resize(static_cast<std::size_t>(ziel - bytes.data()));
    return bytes;
}

// Example: "a=3Db=\r\nc" gives "a=bc", "=ZZ" stays "=ZZ", and a final "=" is dropped.
std::string qpDekodieren(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t stelle = 0;
    while (stelle < text.size()) {
        const std::size_t gleich = text.find('=', stelle);
        if (gleich == std::string_view::npos) break;
        bytes.append(text, stelle, gleich - stelle);
        stelle = gleich + 1;
        // Two characters must follow the '=' for an escape, so "=4" at the very end is kept
        // literally.
        if (gleich + 2 < text.size()) {
            const int hoch = hexWert(text[gleich + 1]);
            const int tief = hexWert(text[gleich + 2]);
            if (hoch >= 0 && tief >= 0) {
                bytes += static_cast<char>(hoch * 16 + tief);
                stelle = gleich + 3;
                continue;
            }
        }
        // Looks past blanks and an optional CR for an LF that would make this a soft line break.
        std::size_t nach = stelle;
        while (nach < text.size() && (text[nach] == ' ' || text[nach] == '\t'))
            ++nach;
        if (nach < text.size() && text[nach] == '\r') ++nach;
        if (nach < text.size() && text[nach] == '\n') {
            stelle = nach + 1;
        } else if (nach == text.size()) {
            // "=" at the very end: a soft break whose line end went to the next delimiter.
            stelle = nach;
        } else {
            // Only the '=' is appended; stelle still points just after it, so any blanks that
            // followed are copied on the next pass.
            bytes += '=';
        }
    }
    bytes.append(text, stelle);
    return bytes;
}

// Example with plusAlsLeerzeichen: "a%2Bb+c" gives "a+b c"; a decoded %2B stays '+', and a '%'
// without two hex digits is kept.
std::string urlDekodieren(std::string_view text, bool plusAlsLeerzeichen) {
    std::string ergebnis;
    ergebnis.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char zeichen = text[i];
        if (zeichen == '%' && i + 2 < text.size()) {
            const int hoch = hexWert(text[i + 1]);
            const int tief = hexWert(text[i + 2]);
            if (hoch >= 0 && tief >= 0) {
                ergebnis += static_cast<char>(hoch * 16 + tief);
                i += 2;
                continue;
            }
        }
        ergebnis += (plusAlsLeerzeichen && zeichen == '+') ? ' ' : zeichen;
    }
    return ergebnis;
}

// Each other byte becomes '%' and two upper-case hex digits, so a space becomes "%20" and each
// byte of a multi-byte UTF-8 character is escaped separately.
std::string urlKodieren(std::string_view text, std::string_view auchFrei) {
    static constexpr char ziffern[] = "0123456789ABCDEF";
    std::string ergebnis;
    for (const char zeichen : text) {
        const auto byte = static_cast<unsigned char>(zeichen);
        const bool frei = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                          byte == '.' || byte == '~' ||
                          auchFrei.find(zeichen) != std::string_view::npos;
        if (frei) {
            ergebnis += zeichen;
        } else {
            ergebnis += '%';
            ergebnis += ziffern[byte >> 4];
            ergebnis += ziffern[byte & 15];
        }
    }
    return ergebnis;
}

std::map<std::string, std::string> formularFelder(std::string_view text) {
    std::map<std::string, std::string> felder;
    while (!text.empty()) {
        const auto ende = text.find('&');
        const std::string_view paar = text.substr(0, ende);
        text = ende == std::string_view::npos ? std::string_view{} : text.substr(ende + 1);
        // Empty pairs from "&&" or a trailing '&' are skipped.
        if (paar.empty()) continue;
        const auto gleich = paar.find('=');
        std::string name = urlDekodieren(paar.substr(0, gleich), true);
        // A field whose decoded name is empty is dropped; a name without '=' gets an empty value.
        if (name.empty()) continue;
        felder[std::move(name)] =
            gleich == std::string_view::npos ? "" : urlDekodieren(paar.substr(gleich + 1), true);
    }
    return felder;
}

}  // namespace nevlo

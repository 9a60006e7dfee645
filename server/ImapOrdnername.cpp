/*
 * Converts folder names between UTF-8 and modified UTF-7. utf7Kodieren writes printable ASCII
 * directly, with "&" as "&-", and hands each run of other code points to kodiereLauf. kodiereLauf
 * turns the run into UTF-16 and then into base64 with this file's alphabet. utf7Dekodieren walks
 * the wire form, and dekodiereLauf refuses any run the encoder would not have written, so decoding
 * then encoding gives the same bytes back. The public name functions choose between these
 * conversions and the raw bytes by utf8Angenommen and UTF-8 validity.
 */
#include "ImapOrdnername.h"

#include "Zeichensatz.h"
#include "grundlagen/Fehler.h"

#include <cstdint>
#include <vector>

namespace nevlo::imap {

namespace {

// The base64 alphabet with "," at index 63 instead of "/"; there is no padding character.
constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// Printable ASCII stands for itself on the wire, so an encoded run must contain none of it.
bool istDruckbar(std::uint32_t zeichen) {
    return zeichen >= 0x20 && zeichen <= 0x7e;
}
bool istVerboten(std::uint32_t zeichen) {
    return zeichen == 0 || zeichen == '\r' || zeichen == '\n';
}

// Any byte outside the alphabet gives -1, "-" and "=" included.
int base64Wert(char zeichen) {
    const auto stelle = alphabet.find(zeichen);
    return stelle == std::string_view::npos ? -1 : static_cast<int>(stelle);
}

// The code points of valid UTF-8.
std::vector<std::uint32_t> codepunkte(std::string_view utf8) {
    std::vector<std::uint32_t> punkte;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto erstes = static_cast<unsigned char>(utf8[i]);
        // Length and value come from the lead byte alone, so valid UTF-8 is a precondition.
        // Example: 0xC3 0xBC gives length 2 and (0x03 << 6) | 0x3C = 0xFC, "ü".
        const std::size_t laenge = erstes < 0x80 ? 1 : erstes < 0xE0 ? 2 : erstes < 0xF0 ? 3 : 4;
        std::uint32_t punkt = laenge == 1   ? erstes
                              : laenge == 2 ? erstes & 0x1Fu
                              : laenge == 3 ? erstes & 0x0Fu
                                            : erstes & 0x07u;
        for (std::size_t j = 1; j < laenge; ++j) {
            punkt = (punkt << 6) | (static_cast<unsigned char>(utf8[i + j]) & 0x3Fu);
        }
        punkte.push_back(punkt);
        i += laenge;
    }
    return punkte;
}

void haengeUtf8An(std::string& ziel, std::uint32_t punkt) {
    if (punkt < 0x80) {
        ziel += static_cast<char>(punkt);
    } else if (punkt < 0x800) {
        ziel += static_cast<char>(0xC0 | (punkt >> 6));
        ziel += static_cast<char>(0x80 | (punkt & 0x3F));
    } else if (punkt < 0x10000) {
        ziel += static_cast<char>(0xE0 | (punkt >> 12));
        ziel += static_cast<char>(0x80 | ((punkt >> 6) & 0x3F));
        ziel += static_cast<char>(0x80 | (punkt & 0x3F));
    } else {
        // From dekodiereLauf the largest value is 0x10FFFF, built from a surrogate pair.
        ziel += static_cast<char>(0xF0 | (punkt >> 18));
        ziel += static_cast<char>(0x80 | ((punkt >> 12) & 0x3F));
        ziel += static_cast<char>(0x80 | ((punkt >> 6) & 0x3F));
        ziel += static_cast<char>(0x80 | (punkt & 0x3F));
    }
}

// One base64 run (between "&" and "-") appended as UTF-8; false when it is not canonical.
bool dekodiereLauf(std::string_view lauf, std::string& ziel) {
    // Six bits are added per character, and each time 16 or more are held, the top 16 become a
    // UTF-16 unit while the remainder is kept. Example: "APw" gives 18 bits, one unit 0x00FC and
    // two zero bits left over, so it decodes to "ü".
    std::uint32_t bits = 0;
    int anzahlBits = 0;
    std::vector<std::uint16_t> einheiten;
    for (const char zeichen : lauf) {
        const int wert = base64Wert(zeichen);
        if (wert < 0) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(wert);
        anzahlBits += 6;
        if (anzahlBits >= 16) {
            anzahlBits -= 16;
            einheiten.push_back(static_cast<std::uint16_t>(bits >> anzahlBits));
            bits &= (1u << anzahlBits) - 1;
        }
    }
    // A whole base64 character left over, or bits that are set, mean the run is not minimal.
    if (einheiten.empty() || anzahlBits >= 6 || bits != 0) return false;
    for (std::size_t i = 0; i < einheiten.size(); ++i) {
        std::uint32_t punkt = einheiten[i];
        // A low surrogate may only follow a high one; a lone low surrogate, or a high one at the
        // end of the run, is refused.
        if (punkt >= 0xDC00 && punkt <= 0xDFFF) return false;
        if (punkt >= 0xD800 && punkt <= 0xDBFF) {
            if (i + 1 == einheiten.size()) return false;
            const std::uint32_t zweite = einheiten[++i];
            if (zweite < 0xDC00 || zweite > 0xDFFF) return false;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            punkt = 0x10000 + ((punkt - 0xD800) << 10) + (zweite - 0xDC00);
        }
        // kodiereLauf would write printable ASCII outside a run, and names may not hold CR, LF or
        // NUL, so either one here means the run cannot round-trip.
        if (istDruckbar(punkt) || istVerboten(punkt)) return false;
        haengeUtf8An(ziel, punkt);
    }
    return true;
}

void kodiereLauf(const std::vector<std::uint32_t>& lauf, std::string& ziel) {
    std::vector<std::uint16_t> einheiten;
    for (const auto punkt : lauf) {
        if (punkt >= 0x10000) {
            // Code points above the BMP are split into a high and a low surrogate.
            einheiten.push_back(static_cast<std::uint16_t>(0xD800 + ((punkt - 0x10000) >> 10)));
            einheiten.push_back(static_cast<std::uint16_t>(0xDC00 + ((punkt - 0x10000) & 0x3FF)));
        } else {
            einheiten.push_back(static_cast<std::uint16_t>(punkt));
        }
    }
    ziel += '&';
    std::uint32_t bits = 0;
    int anzahlBits = 0;
    for (const auto einheit : einheiten) {
        bits = (bits << 16) | einheit;
        anzahlBits += 16;
        // At most 5 + 16 = 21 bits are held, because the mask below keeps only the bits not yet
        // written; the 32-bit accumulator never overflows.
        while (anzahlBits >= 6) {
            anzahlBits -= 6;
            ziel += alphabet[(bits >> anzahlBits) & 0x3F];
        }
        bits &= (1u << anzahlBits) - 1;
    }
    // The last partial character is padded with zero bits on the right, which the decoder demands.
    // Example: one unit leaves 4 bits after two characters, so they are shifted left by 2.
    if (anzahlBits > 0) ziel += alphabet[(bits << (6 - anzahlBits)) & 0x3F];
    ziel += '-';
}

}  // namespace

// Expects valid UTF-8, since codepunkte does not check it. Each printable character flushes the
// run gathered before it.
std::string utf7Kodieren(std::string_view utf8) {
    std::string draht;
    std::vector<std::uint32_t> lauf;
    for (const auto punkt : codepunkte(utf8)) {
        if (!istDruckbar(punkt)) {
            lauf.push_back(punkt);
            continue;
        }
        if (!lauf.empty()) {
            kodiereLauf(lauf, draht);
            lauf.clear();
        }
        draht += static_cast<char>(punkt);
        if (punkt == '&') draht += '-';
    }
    if (!lauf.empty()) kodiereLauf(lauf, draht);
    return draht;
}

std::optional<std::string> utf7Dekodieren(std::string_view draht) {
    std::string text;
    // Set after a decoded run and cleared by any plain character or "&-". This is how "&AOQ-&APw-"
    // is refused: the encoder would have merged the two runs into one.
    bool nachLauf = false;
    std::size_t i = 0;
    while (i < draht.size()) {
        const auto zeichen = static_cast<unsigned char>(draht[i]);
        if (!istDruckbar(zeichen)) return std::nullopt;
        if (zeichen != '&') {
            text += static_cast<char>(zeichen);
            nachLauf = false;
            ++i;
            continue;
        }
        const auto ende = draht.find('-', i + 1);
        if (ende == std::string_view::npos) return std::nullopt;
        // "&-" stands for a single "&".
        if (ende == i + 1) {
            text += '&';
            nachLauf = false;
        } else {
            // Two runs in a row would have been written as one.
            if (nachLauf || !dekodiereLauf(draht.substr(i + 1, ende - i - 1), text)) {
                return std::nullopt;
            }
            nachLauf = true;
        }
        i = ende + 1;
    }
    return text;
}

Ordnername ordnernameLesen(std::string_view draht, bool utf8Angenommen) {
    const std::string wire(draht);
    // With UTF8=ACCEPT the wire bytes are the text. dekodiert is false for invalid UTF-8 or CR, LF
    // or NUL, but the text still holds the wire bytes.
    if (utf8Angenommen) {
        const bool gueltig = istGueltigesUtf8(draht) && draht.find_first_of(std::string_view(
                                                            "\r\n\0", 3)) == std::string_view::npos;
        return {wire, wire, gueltig};
    }
    // If decoding fails, the wire bytes are kept unchanged as the text, with dekodiert false.
    if (auto text = utf7Dekodieren(draht)) return {std::move(*text), wire, true};
    return {wire, wire, false};
}

void pruefeOrdnername(std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw ImapFehler(
            "Ordnernamen dürfen keine Zeilenumbrüche und keine Nullzeichen enthalten.");
    }
}

std::string ordnernameSchreiben(std::string_view text, bool utf8Angenommen) {
    pruefeOrdnername(text);
    // Text that is not valid UTF-8 is taken for kept wire bytes and goes back as it is.
    if (utf8Angenommen || !istGueltigesUtf8(text)) return std::string(text);
    return utf7Kodieren(text);
}

std::optional<std::string> ordnernameUnveraendert(std::string_view text, bool utf8Angenommen) {
    // Offers the raw form only while modified UTF-7 is in use and the text is valid UTF-8 without
    // CR, LF or NUL.
    if (utf8Angenommen || !istGueltigesUtf8(text) ||
        text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return std::nullopt;
    }
    // If the text decodes as modified UTF-7, a server name spelled that way would have been
    // decoded, never kept. "Tom & Jerry" fails to decode (no "-" after "&"), so it is offered next
    // to "Tom &- Jerry".
    if (utf7Dekodieren(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace nevlo::imap

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nevlo {

// The blanks that PHP's trim() removes: space, tab, LF, CR, NUL and vertical tab.
inline constexpr std::string_view phpLeerzeichen{" \t\n\r\0\x0B", 6};
std::string_view trimme(std::string_view text, std::string_view zeichen = phpLeerzeichen);

// ASCII-only case handling, for protocol words, header names and file endings.
constexpr char kleinAscii(char zeichen) {
    return (zeichen >= 'A' && zeichen <= 'Z') ? static_cast<char>(zeichen - 'A' + 'a') : zeichen;
}
std::string kleinAscii(std::string_view text);
std::string grossAscii(std::string_view text);
// The value of a hex digit (either case), -1 for any other character.
int hexWert(char zeichen);
// Whether the text is exactly `laenge` lower-case hex digits (ids, tokens, hashes).
bool istKleinHex(std::string_view text, std::size_t laenge);
bool gleichOhneGross(std::string_view a, std::string_view b);
bool beginntOhneGross(std::string_view text, std::string_view anfang);

// Takes `erwartet` off the front of `rest`; leaves `rest` unchanged if it is not there.
bool verbrauche(std::string_view& rest, std::string_view erwartet);
// Takes a run of ASCII digits off the front of `rest`; nullopt (rest unchanged) when there is
// none or it does not fit.
std::optional<std::uint64_t> verbraucheZahl(std::string_view& rest);

// Standard base64 with padding.
std::string base64(std::string_view bytes);
// Strict: only the alphabet with correct padding; nullopt otherwise.
std::optional<std::string> base64Streng(std::string_view text);
// Lenient, for text from outside: characters outside the alphabet are skipped, padding may be
// missing; decoding stops at the first "=". Never fails.
std::string base64Nachsichtig(std::string_view text);

// Decodes %XX escapes; with `plusAlsLeerzeichen`, "+" becomes a space (form encoding).
// Quoted-printable decoded leniently: "=XX" in either case gives the byte, "=" followed by nothing
// but blanks or tabs up to a line end is a soft line break, and any other "=" stays as it is.
std::string qpDekodieren(std::string_view text);

std::string urlDekodieren(std::string_view text, bool plusAlsLeerzeichen);
// Percent-encodes every byte but the unreserved ones and those in `auchFrei` (say "/").
std::string urlKodieren(std::string_view text, std::string_view auchFrei = {});
// "a=1&b=x+y" into its fields; a later field of the same name wins.
std::map<std::string, std::string> formularFelder(std::string_view text);

}  // namespace nevlo

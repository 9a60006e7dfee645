#pragma once

#include <string>
#include <string_view>

namespace nevlo {

// Character sets of mail text, turned into UTF-8. Every function here returns valid UTF-8 for any
// input and never throws for malformed bytes; what the sender meant is guessed as browsers and mail
// programs do.

// `bytes` read in the character set named `zeichensatz` (a MIME charset label: case, blanks and
// quotes do not matter; common aliases and the "x-" prefix are understood):
// - no name, UTF-8 or US-ASCII: the bytes as they are when they are valid UTF-8 (a leading
//   byte-order mark dropped), otherwise read as Windows-1252;
// - ISO-8859-1, Latin-1 and Windows-1252: our own Windows-1252 table, which never fails: the five
//   bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of
//   the same number, as in the WHATWG encoding standard that browsers follow;
// - any other name glibc iconv knows (labels are first mapped to the superset mail programs really
//   write: Shift_JIS → Windows-31J, GB2312/GBK → CP936, Big5 → CP950, EUC-KR and ks_c_5601-1987 →
//   CP949): converted with iconv; bytes that are undecodable there are dropped; when nothing at all
//   comes out, the bytes are read as Windows-1252;
// - a name iconv does not know: as with no name.
std::string nachUtf8(std::string_view bytes, std::string_view zeichensatz = {});

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool istGueltigesUtf8(std::string_view text);
// `text` with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed subpart
// (the Unicode and WHATWG practice); valid text comes back unchanged.
std::string gueltigesUtf8(std::string_view text);

}  // namespace nevlo

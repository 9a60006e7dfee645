#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Zeichensatz.h"

namespace nevlo::mime {

// Takes raw RFC 5322 / MIME messages apart, with our own code and no MIME library. Stateless: every
// function works on what it is given, never throws for malformed input and returns UTF-8 wherever
// it returns text for display. This part reads header fields: values, encoded words (RFC 2047),
// address lists and parameters (RFC 2231); the part walk builds on it.

// One mailbox of an address list; `name` may be "".
struct Adresse {
    std::string name;
    std::string adresse;
    bool operator==(const Adresse&) const = default;
};

// Character sets are read as nevlo::nachUtf8 describes.
using nevlo::nachUtf8;

// The value of the first field called `feldname` (compared without case, blanks before the colon
// allowed) in the header `rohKopf`, which may run on into the body: the header ends at the first
// empty line. Continuation lines are joined, each line break with the blanks and tabs after it
// becoming one blank, and the value is trimmed; "" when the field is missing. The bytes stay as
// sent: this is the form `adressen`, `hauptwert` and `parameter` take.
std::string kopfWertRoh(std::string_view rohKopf, std::string_view feldname);
// kopfWertRoh passed through wortDekodieren: the value for display, in UTF-8.
std::string kopfWert(std::string_view rohKopf, std::string_view feldname);

// `text` with its RFC 2047 encoded words "=?charset?B|Q?data?=" decoded, in UTF-8. The encoding
// letter may be lower case and a language suffix ("*de") on the charset is ignored; B data is
// read leniently, Q data turns "_" into a blank. Blanks between two encoded words are dropped, and
// the bytes of adjacent words in one charset are joined before conversion, so a character split
// across two words survives. Malformed words and the text between words stay as they are, read as
// UTF-8 or, where that is invalid, as Windows-1252.
std::string wortDekodieren(std::string_view text);

// The mailboxes of an address list such as the raw value of To or Cc. The list is split on the
// raw text first, respecting quotes, comments, angle brackets and groups ("Liste: a@b, c@d;"
// gives its two members), and each display name is decoded afterwards, so an encoded comma stays
// inside its name. Without angle brackets a comment gives the name ("h@x.de (Hans)"), and a last
// word with "@" after other words is taken as the address. Empty entries are skipped; addresses
// are not validated.
std::vector<Adresse> adressen(std::string_view rohWert);

// The value of Content-Type or Content-Disposition before the first ";", trimmed and lower-cased:
// "text/plain", "attachment".
std::string hauptwert(std::string_view kopfwertRoh);
// The parameters after the first ";", by lower-cased name. Quoted values lose their quotes and
// backslash escapes. RFC 2231 values are put together: sections "name*0", "name*1*" … joined in
// order, "%XX" undone in extended ones, and the "charset'language'" prefix of an extended value
// or section 0 used to convert the result to UTF-8 (without one, as nachUtf8 with no charset).
// Such a value wins over a plain one of the same name; of two plain ones the first wins. Plain
// values are returned as sent, encoded words included: a file name still needs wortDekodieren.
std::map<std::string, std::string> parameter(std::string_view kopfwertRoh);

// The usual file extension without dot for a MIME type ("application/pdf" → "pdf"), compared
// without case; "" for a type not in the table.
std::string endungAusTyp(std::string_view mimeTyp);

}  // namespace nevlo::mime

#pragma once

#include <cstddef>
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

// An entry of the attachment list: what the reader offers as a file.
struct Anhang {
    std::size_t nr = 0;        // index into Zerlegt::teile
    std::string name;          // decoded file name, with an extension where one is known
    std::string typ;           // lower-cased MIME type
    std::size_t groesse = 0;   // length of the decoded data
    bool eingebettet = false;  // an inline picture the HTML refers to by its content id
};

// A non-text leaf of the message; its position in Zerlegt::teile is its part number.
struct Teil {
    std::string typ;    // lower-cased MIME type
    std::string daten;  // decoded bytes
};

// A message taken apart: one text, one HTML with its inline pictures as data addresses, and
// every other leaf as a numbered part.
struct Zerlegt {
    std::string text;
    std::string html;
    std::vector<Anhang> anhaenge;
    std::vector<Teil> teile;
    std::map<std::string, std::size_t> eingebettet;  // content id → part number
};

// What ohneAnhang leaves: the rebuilt message and the name of the removed attachment.
struct OhneAnhang {
    std::string nachricht;
    std::string name;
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

// Walks the message and its nested multipart bodies: body text parts (text/plain and text/html
// that are neither named nor attachments) become `text` and `html`, every other leaf a numbered
// part. Inside a multipart/alternative only the first text and the first HTML count. Inline
// pictures of up to 3,000,000 bytes that the HTML names by "cid:" are put into it as data
// addresses. Never throws for malformed input.
Zerlegt zerlegen(std::string_view roh);

// The message with part `nr` (numbered as zerlegen numbers them) replaced by a short text part
// that says it was removed; every other part stays byte for byte, the containers on the way are
// rebuilt around them. Throws BenutzerFehler "Anhang nicht gefunden" when there is no such part.
OhneAnhang ohneAnhang(std::string_view roh, std::size_t nr);

}  // namespace nevlo::mime

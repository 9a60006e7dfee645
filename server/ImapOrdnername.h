#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nevlo::imap {

// Folder names between our API, where they are UTF-8, and the wire, where IMAP4rev1 writes them in
// modified UTF-7 ("Entw&APw-rfe") unless the server has enabled UTF8=ACCEPT. A name the server
// sends that does not decode is kept byte for byte, so it can be sent back exactly as it came.

// A folder name in both forms.
struct Ordnername {
    std::string text;       // for our API: UTF-8, or the wire bytes unchanged when !dekodiert
    std::string draht;      // the name as the server spells it
    bool dekodiert = true;  // false: `draht` was not valid modified UTF-7 (with UTF8=ACCEPT: not
                            // valid UTF-8), or it decoded to CR, LF or NUL
    bool operator==(const Ordnername&) const = default;
};

// A name from a response (already unquoted), with `utf8Angenommen` true once the server has
// enabled UTF8=ACCEPT.
Ordnername ordnernameLesen(std::string_view draht, bool utf8Angenommen);

// Throws ImapFehler when `text` contains CR, LF or NUL: no IMAP string can carry them as a name,
// and sending them would break the command apart.
void pruefeOrdnername(std::string_view text);

// The wire form of a name of our API. Text that is not valid UTF-8 cannot have come from decoding
// and is returned unchanged: it is a kept name. Throws as pruefeOrdnername.
std::string ordnernameSchreiben(std::string_view text, bool utf8Angenommen);

// The second wire form `text` may stand for: `text` itself, when a name the server sent that did
// not decode would read exactly like it ("Tom & Jerry", or "Entwürfe" sent raw by a server that
// ignores modified UTF-7). nullopt when ordnernameSchreiben's answer is the only form. A caller
// that finds no folder under the first form can try this one.
std::optional<std::string> ordnernameUnveraendert(std::string_view text, bool utf8Angenommen);

// Modified UTF-7 of valid UTF-8: printable ASCII stands for itself, "&" becomes "&-", every run of
// other characters becomes "&" + base64 (with "," for "/", no padding) of its UTF-16 + "-".
std::string utf7Kodieren(std::string_view utf8);

// The UTF-8 of a modified UTF-7 name; strict, so that utf7Kodieren gives the same bytes back:
// nullopt for bytes outside printable ASCII, a "&" without its "-", base64 that encodes
// printable ASCII or stands next to another base64 run, leftover bits that are not zero,
// incomplete or unpaired UTF-16, and for CR, LF or NUL.
std::optional<std::string> utf7Dekodieren(std::string_view draht);

}  // namespace nevlo::imap

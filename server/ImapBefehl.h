#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nevlo::imap {

// The tag of the `zaehler`-th command of a connection: "G" and at least four digits, "G0001" …
// "G9999", "G10000".
std::string imapTag(std::uint64_t zaehler);

// One command put together from its parts, with every string quoted or sent as a literal as the
// protocol needs it. Nothing from the parts can end the command line early: CR, LF and NUL are
// refused in words and travel inside literals only.
//
//   ImapBefehl befehl("RENAME");
//   befehl.zeichenkette(alt, utf8).zeichenkette(neu, utf8);
//   for (const auto& stueck : befehl.stuecke(imapTag(++zaehler))) …
class ImapBefehl {
public:
    // `name` is written as it is: "SELECT", "UID FETCH". Throws as wort().
    explicit ImapBefehl(std::string_view name);

    // Appends a blank and `text` as it is: a UID set, a flag list "(\Seen)", search criteria.
    // Throws ImapFehler when `text` contains CR, LF or NUL.
    ImapBefehl& wort(std::string_view text);

    // Appends a blank and `bytes` as a quoted string ("\" and the double quote escaped with "\")
    // when every byte may stand in one: 0x01–0x7F but CR and LF, and with `utf8Angenommen` also
    // valid UTF-8. Otherwise as a literal.
    ImapBefehl& zeichenkette(std::string_view bytes, bool utf8Angenommen);

    // Appends a blank and `bytes` always as a synchronising literal "{n}" (the credentials of
    // LOGIN, the message of APPEND). The bytes go as they are: the literal's length frames them.
    ImapBefehl& literal(std::string_view bytes);

    // The pieces to write, the first one starting with `tag` and a blank. Write each followed by
    // CRLF; every piece but the last ends with a literal announcement, so before writing the next
    // one wait for the server's continuation line ("+"); any other answer means the server
    // refused the literal.
    std::vector<std::string> stuecke(std::string_view tag) const;

private:
    std::vector<std::string> stuecke_;
};

// `bytes` as a quoted string, escapes included, without checking that it may be one.
std::string quotiert(std::string_view bytes);

}  // namespace nevlo::imap

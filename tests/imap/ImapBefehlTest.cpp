/*
 * Checks how ImapBefehl turns one command into the pieces written to the server. imapTag numbers
 * the commands. zeichenkette picks a quoted string or a literal for each value, and every literal
 * ends a piece where the server must send a continuation. wort and the constructor throw
 * ImapFehler rather than let a line break or NUL end the command line early. Each case compares
 * stuecke(tag) with the expected vector.
 */
#include "ImapBefehl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "grundlagen/Fehler.h"

namespace nevlo::imap {
namespace {

using namespace std::literals;
using Stuecke = std::vector<std::string>;

// The tag is "G" plus the counter zero-padded to four digits; larger counters are never cut, so
// 10000 gives five digits.
TEST(ImapBefehl, TagsZaehlenMitMindestensVierStellen) {
    EXPECT_EQ(imapTag(1), "G0001");
    EXPECT_EQ(imapTag(42), "G0042");
    EXPECT_EQ(imapTag(9999), "G9999");
    EXPECT_EQ(imapTag(10000), "G10000");
    EXPECT_EQ(imapTag(1234567), "G1234567");
}

TEST(ImapBefehl, ZeichenkettenInQuotesOderAlsLiteral) {
    struct Fall {
        const char* name;
        std::string_view bytes;
        bool utf8;
        Stuecke erwartet;
    };
    // Control bytes 0x01 and 0x7f still fit in quotes, while CR, LF, NUL and 8-bit bytes force a
    // literal. With utf8 true only valid UTF-8 stays quoted: "Entwürfe" is 9 bytes in UTF-8 (ü
    // takes two), but the Latin-1 form with 0xFC is 8 bytes and still goes as {8}.
    const Fall faelle[] = {
        {"Atom", "INBOX", false, {"T SELECT \"INBOX\""}},
        {"leer", "", false, {"T SELECT \"\""}},
        {"Quote und Backslash", "a\"b\\c", false, {"T SELECT \"a\\\"b\\\\c\""}},
        {"Blanks und Klammern", "a (b) {3}", false, {"T SELECT \"a (b) {3}\""}},
        {"Steuerzeichen", "a\x01\x7f", false, {"T SELECT \"a\x01\x7f\""}},
        {"8 Bit ohne UTF8=ACCEPT", "Entwürfe", false, {"T SELECT {9}", "Entwürfe"}},
        {"UTF-8 mit UTF8=ACCEPT", "Entwürfe", true, {"T SELECT \"Entwürfe\""}},
        {"kein UTF-8 mit UTF8=ACCEPT", "Entw\xFCrfe", true, {"T SELECT {8}", "Entw\xFCrfe"}},
        {"Zeilenende", "a\r\nb", true, {"T SELECT {4}", "a\r\nb"}},
        {"LF allein", "a\nb", false, {"T SELECT {3}", "a\nb"}},
        {"NUL", "a\0b"sv, true, {"T SELECT {3}", "a\0b"s}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(ImapBefehl("SELECT").zeichenkette(fall.bytes, fall.utf8).stuecke("T"),
                  fall.erwartet);
    }
}

TEST(ImapBefehl, LiteraleTeilenDenBefehl) {
    // Each literal closes its piece with its {n} announcement, and the next piece starts with the
    // literal's bytes; so "user {9}" holds the first literal and the second announcement.
    EXPECT_EQ(ImapBefehl("LOGIN").literal("user").literal("pass wort").stuecke("G0001"),
              (Stuecke{"G0001 LOGIN {4}", "user {9}", "pass wort"}));

    const std::string nachricht = "Subject: x\r\n\r\n(Hallo)\r\n";
    // The folder name goes as {9} because of its 8-bit bytes, and the message is 23 bytes: 12 for
    // the Subject line, 2 for the blank line and 9 for "(Hallo)\r\n".
    EXPECT_EQ(ImapBefehl("APPEND")
                  .zeichenkette("Entwürfe", false)
                  .wort("(\\Seen)")
                  .zeichenkette("17-Jul-1996 02:44:25 -0700", false)
                  .literal(nachricht)
                  .stuecke("G0002"),
              (Stuecke{"G0002 APPEND {9}", "Entwürfe (\\Seen) \"17-Jul-1996 02:44:25 -0700\" {23}",
                       nachricht}));

    // After an empty literal the command goes on after a blank.
    EXPECT_EQ(ImapBefehl("LOGIN").literal("").wort("x").stuecke("T"),
              (Stuecke{"T LOGIN {0}", " x"}));
    // Without literals the whole command stays one piece, its words joined by single blanks.
    EXPECT_EQ(ImapBefehl("UID FETCH").wort("1:3,7").wort("(UID FLAGS)").stuecke("G0010"),
              (Stuecke{"G0010 UID FETCH 1:3,7 (UID FLAGS)"}));
}

TEST(ImapBefehl, NichtsBeendetDieBefehlszeileVorzeitig) {
    // Runs one step on a fresh SEARCH command and reports whether it threw ImapFehler.
    const auto wirft = [](auto&& schritt) {
        try {
            ImapBefehl befehl("SEARCH");
            schritt(befehl);
        } catch (const ImapFehler&) {
            return true;
        }
        return false;
    };
    // A CRLF inside a word would end the command line, and the server would take the rest as a
    // second command with its own tag.
    EXPECT_TRUE(wirft([](ImapBefehl& b) { b.wort("UNSEEN\r\nG0002 DELETE INBOX"); }));
    EXPECT_TRUE(wirft([](ImapBefehl& b) { b.wort("a\nb"); }));
    EXPECT_TRUE(wirft([](ImapBefehl& b) { b.wort("a\0b"sv); }));
    EXPECT_TRUE(wirft([](ImapBefehl&) { ImapBefehl("NOOP\r\nX"); }));
    // zeichenkette does not throw on the same bytes, because it sends them as a literal.
    EXPECT_FALSE(wirft([](ImapBefehl& b) { b.zeichenkette("a\r\nb", false); }));
}

}  // namespace
}  // namespace nevlo::imap

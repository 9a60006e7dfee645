/*
 * Table-driven tests for the string helpers of grundlagen/Text.h: trimming, Base64 encoding with a
 * strict and a lenient decoder, URL percent coding, form field parsing, consuming a prefix or a
 * decimal number from a string_view, and ASCII-only case-insensitive comparison. Each table is an
 * array of cases that is looped over, and SCOPED_TRACE names the failing case. The round-trip
 * tests feed the byte string from test::alleBytes() through encoder and decoder and expect it back
 * unchanged.
 */
#include "grundlagen/Text.h"

#include <gtest/gtest.h>

#include "hilfen/Testhilfen.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevlo {
namespace {

using namespace std::literals;

TEST(Trimme, EntferntGenauDieBlanksVonPhp) {
    struct Fall {
        const char* name;
        std::string_view text;
        std::string_view erwartet;
    };
    // The sv literals keep embedded NULs, which a plain const char* would cut off. Only space,
    // tab, LF, CR, NUL and vertical tab are stripped, and only at the ends; form feed and the
    // UTF-8 no-break space survive.
    const Fall faelle[] = {
        {"leer", ""sv, ""sv},
        {"nur Blanks", " \t\n\r\0\x0B"sv, ""sv},
        {"NUL und vertikaler Tab aussen", "\0\x0B a b \x0B\0"sv, "a b"sv},
        {"innen bleibt alles", "a \0\t b"sv, "a \0\t b"sv},
        {"geschuetztes Leerzeichen bleibt", "\xC2\xA0x\xC2\xA0"sv, "\xC2\xA0x\xC2\xA0"sv},
        {"Seitenvorschub bleibt", "\fx\f"sv, "\fx\f"sv},
        {"ein Zeichen", " x "sv, "x"sv},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(trimme(fall.text), fall.erwartet);
    }
    // The second argument names the characters to strip, so only the outer dashes go.
    EXPECT_EQ(trimme("--a-b--", "-"), "a-b");
}

TEST(Base64, BekannteWerteHinUndZurueck) {
    // Lengths 0 to 6 cover every padding case twice.
    const std::pair<std::string_view, std::string_view> faelle[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [klar, kodiert] : faelle) {
        SCOPED_TRACE(std::string(klar));
        EXPECT_EQ(base64(klar), kodiert);
        EXPECT_EQ(base64Streng(kodiert), klar);
        EXPECT_EQ(base64Nachsichtig(kodiert), klar);
    }
}

// A Base64 round trip across padding cases, using high byte values.
TEST(Base64, AlleBytewerteUeberstehenDenRundlauf) {
    const std::string bytes = test::alleBytes();
    for (std::size_t laenge = 0; laenge <= 5; ++laenge) {
        // substr(256 - laenge) keeps the last laenge bytes, for example 3 bytes for laenge 3. The
        // six lengths cover every remainder modulo 3 with the high bit set.
        const std::string stueck = bytes.substr(256 - laenge);  // the high bytes
        SCOPED_TRACE(laenge);
        EXPECT_EQ(base64Streng(base64(stueck)), stueck);
    }
    EXPECT_EQ(base64Streng(base64(bytes)), bytes);
}

TEST(Base64, StrengLehntAllesAusserKanonischemTextAb) {
    struct Fall {
        const char* name;
        std::string_view text;
    };
    // In "Zh==", 'h' has index 33 (0b100001), and its low 4 bits, unused for one byte, are not
    // zero. In "Zm9=", '9' has index 61 (0b111101), and its low 2 bits are not zero.
    const Fall faelle[] = {
        {"Laenge nicht durch 4 teilbar", "Zg="},
        {"Polster fehlt", "Zg"},
        {"drei Polster", "Z==="},
        {"nur Polster", "===="},
        {"Polster in der Mitte", "Zg==Zm9v"},
        {"Gleichheitszeichen vor Daten", "Zg=v"},
        {"fremdes Zeichen", "Zm9v!A=="},
        {"Zeilenumbruch", "Zm9\nYg=="},
        {"URL-Alphabet", "-_8="},
        {"Restbits bei einem Byte", "Zh=="},
        {"Restbits bei zwei Bytes", "Zm9="},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(base64Streng(fall.text), std::nullopt);
    }
}

TEST(Base64, NachsichtigUeberliestFremdesUndFehlendesPolster) {
    struct Fall {
        const char* name;
        std::string_view text;
        std::string_view erwartet;
    };
    // The lenient decoder skips characters outside the alphabet, accepts missing padding and stops
    // at the first '='. A lone leftover character carries 6 bits, too few for a byte.
    const Fall faelle[] = {
        {"Zeilenumbrueche", "Zm9v\r\nYmFy\r\n", "foobar"},
        {"Muell zwischen den Zeichen", " Zm*9v$Ym F\ty", "foobar"},
        {"ein Polster fehlt", "Zm9vYmE", "fooba"},
        {"zwei Polster fehlen", "Zm9vYg", "foob"},
        {"endet am ersten Polster", "Zg==Zm9v", "f"},
        {"einzelnes Zeichen ergibt kein Byte", "Z", ""},
        {"nur Muell", "!!\r\n", ""},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(base64Nachsichtig(fall.text), fall.erwartet);
    }
}

TEST(UrlDekodieren, Faelle) {
    struct Fall {
        const char* name;
        std::string_view text;
        bool plusAlsLeerzeichen;
        std::string_view erwartet;
    };
    // An escape needs '%' plus two hex digits of either case. Otherwise the '%' is kept and
    // scanning resumes at the next character, so "%%41" gives "%A" and "%+1" still turns its '+'
    // into a space.
    const Fall faelle[] = {
        {"Plus bleibt ausserhalb von Formularen", "a+b", false, "a+b"},
        {"Plus wird im Formular zum Leerzeichen", "a+b", true, "a b"},
        {"kodiertes Plus bleibt Plus", "%2B", true, "+"},
        {"Gross- und Kleinbuchstaben", "%4a%4A", false, "JJ"},
        {"Escape am Ende", "x%41", false, "xA"},
        {"UTF-8", "%C3%A4", false, "\xC3\xA4"},
        {"NUL", "a%00b", false, "a\0b"sv},
        {"Prozent allein", "%", false, "%"},
        {"eine Ziffer am Ende", "ab%4", false, "ab%4"},
        {"keine Hexziffer", "%4g%zz", true, "%4g%zz"},
        {"Prozent vor Escape", "%%41", false, "%A"},
        {"kaputtes Escape vor Plus", "%+1", true, "% 1"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(urlDekodieren(fall.text, fall.plusAlsLeerzeichen), fall.erwartet);
    }
}

TEST(UrlKodieren, AlleBytewerteUeberstehenDenRundlauf) {
    const std::string bytes = test::alleBytes();
    // Decoding in form mode round-trips only if the encoder escapes '+' itself.
    EXPECT_EQ(urlDekodieren(urlKodieren(bytes), true), bytes);
    // Characters in the second argument stay unescaped: '/' is kept, space becomes %20 and '+'
    // becomes %2B, while '~' passes as well.
    EXPECT_EQ(urlKodieren("a/b c+~", "/"), "a/b%20c%2B~");
}

TEST(FormularFelder, ZerlegtDekodiertUndLetztesGewinnt) {
    const std::map<std::string, std::string> erwartet{
        {"a", "2"}, {"b", "x y"}, {"c", "&="}, {"ohne", ""}, {"n\xC3\xA4me", "%"}};
    // Pairs split on '&' and empty segments are skipped. "=leer" with an empty name is dropped,
    // and "ohne" without '=' maps to "". The later a=2 overwrites a=1, and names and values are
    // decoded with '+' as space.
    EXPECT_EQ(formularFelder("a=1&b=x+y&c=%26%3D&&=leer&ohne&a=2&n%C3%A4me=%25"), erwartet);
    EXPECT_TRUE(formularFelder("").empty());
}

// rest advances only on an exact, case-sensitive match. A failed match leaves it untouched, and an
// empty prefix matches without moving.
TEST(Verbrauche, NimmtNurEinenPassendenAnfang) {
    std::string_view rest = "HELO x";
    EXPECT_FALSE(verbrauche(rest, "EHLO"));
    EXPECT_FALSE(verbrauche(rest, "HELO x y"));
    EXPECT_FALSE(verbrauche(rest, "helo"));
    EXPECT_EQ(rest, "HELO x");
    EXPECT_TRUE(verbrauche(rest, ""));
    EXPECT_TRUE(verbrauche(rest, "HELO"));
    EXPECT_EQ(rest, " x");
}

TEST(VerbraucheZahl, Faelle) {
    struct Fall {
        const char* name;
        std::string_view text;
        std::optional<std::uint64_t> zahl;
        std::string_view rest;
    };
    constexpr auto hoechste = std::numeric_limits<std::uint64_t>::max();
    // On overflow, no digits, or a leading sign, the result is nullopt and rest is unchanged. One
    // past the maximum and a 21-digit value are both rejected.
    const Fall faelle[] = {
        {"Zahl vor Text", "123abc", 123, "abc"},
        {"Null", "0", 0, ""},
        {"fuehrende Nullen", "007 x", 7, " x"},
        {"groesster Wert", "18446744073709551615]", hoechste, "]"},
        {"eins zu gross", "18446744073709551616]", std::nullopt, "18446744073709551616]"},
        {"zehnmal zu gross", "184467440737095516150", std::nullopt, "184467440737095516150"},
        {"viel zu lang", "99999999999999999999999", std::nullopt, "99999999999999999999999"},
        {"keine Ziffer", "abc", std::nullopt, "abc"},
        {"leer", "", std::nullopt, ""},
        {"Minus", "-1", std::nullopt, "-1"},
        {"Plus", "+1", std::nullopt, "+1"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        std::string_view rest = fall.text;
        EXPECT_EQ(verbraucheZahl(rest), fall.zahl);
        EXPECT_EQ(rest, fall.rest);
    }
}

TEST(GleichOhneGross, FaltetNurAsciiBuchstaben) {
    struct Fall {
        std::string_view a;
        std::string_view b;
        bool gleich;
    };
    // A NUL is compared like any other byte, with lengths taken from the string_view. Non-ASCII
    // letters are not folded.
    const Fall faelle[] = {
        {"Content-Type", "content-TYPE", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"abc", "abd", false},
        // Characters 0x20 apart that are not letters: a fold by "| 0x20" would match them.
        {"[", "{", false},
        {"@", "`", false},
        {"\xC3\x84", "\xC3\xA4", false},
        {"a\0"sv, "A\0"sv, true},
        {"a\0b"sv, "a\0c"sv, false},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(std::string(fall.a) + " / " + std::string(fall.b));
        EXPECT_EQ(gleichOhneGross(fall.a, fall.b), fall.gleich);
    }
    // beginntOhneGross is a case-insensitive prefix test, and a text shorter than the prefix
    // fails.
    EXPECT_TRUE(beginntOhneGross("Bearer xyz", "bearer "));
    EXPECT_FALSE(beginntOhneGross("Bear", "bearer"));
}

}  // namespace
}  // namespace nevlo

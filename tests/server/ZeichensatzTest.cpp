/*
 * Tests for charset conversion to UTF-8 (nachUtf8) and for UTF-8 checking and repair
 * (istGueltigesUtf8, gueltigesUtf8). A parameterised table pairs raw bytes and a charset label
 * with the expected UTF-8. Those cases cover label spellings, empty and unknown labels, and
 * undecodable bytes that are expected to be dropped. Two sweeps run every byte value through
 * single-byte tables and compare the result with a python3 subprocess, using hex text on both
 * sides. A robustness sweep checks that any input under any label still yields valid UTF-8. A
 * final table fixes how many U+FFFD replacements each malformed UTF-8 sequence gets.
 */
#include "Zeichensatz.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using namespace std::literals;

// Turns each byte into two lowercase hex digits to match the output of Python's bytes.hex(); for
// example 0xE4 gives 'e' from 0xE4 >> 4 = 14 and '4' from 0xE4 & 15.
std::string hexVon(std::string_view bytes) {
    static constexpr char ziffern[] = "0123456789abcdef";
    std::string hex;
    for (const char zeichen : bytes) {
        // The cast to unsigned char keeps bytes of 0x80 and above from becoming negative, so the
        // shifted and masked index stays within 0 to 15.
        hex += ziffern[static_cast<unsigned char>(zeichen) >> 4];
        hex += ziffern[static_cast<unsigned char>(zeichen) & 15];
    }
    return hex;
}

// One table row: name labels the test and its failure output, bytes is the raw input, zeichensatz
// is the charset label as a mail header would give it, and erwartet is the exact expected UTF-8.
struct ZeichensatzFall {
    const char* name;
    std::string_view bytes;
    std::string_view zeichensatz;
    std::string_view erwartet;
};

// Used by googletest when it prints a parameter, so failure messages show the case name instead of
// the raw bytes.
void PrintTo(const ZeichensatzFall& fall, std::ostream* aus) {
    *aus << fall.name;
}

class NachUtf8Test : public testing::TestWithParam<ZeichensatzFall> {};

// Besides the exact match, each result must also pass the validity check, so a wrong expectation
// cannot hide malformed output.
TEST_P(NachUtf8Test, LiestWieGemeint) {
    const std::string ergebnis = nachUtf8(GetParam().bytes, GetParam().zeichensatz);
    EXPECT_EQ(ergebnis, GetParam().erwartet);
    EXPECT_TRUE(istGueltigesUtf8(ergebnis));
}

// Texts as the mail programs of each region write them.
INSTANTIATE_TEST_SUITE_P(
    Faelle, NachUtf8Test,
    testing::Values(
        ZeichensatzFall{"leer", ""sv, "Shift_JIS"sv, ""sv},
        ZeichensatzFall{"ohneNamenUtf8", "Grüße"sv, ""sv, "Grüße"sv},
        ZeichensatzFall{"ohneNamenLatin1",
                        "Gr\xFC\xDF"
                        "e \x80"sv,
                        ""sv, "Grüße €"sv},
        ZeichensatzFall{"utf8MitBom",
                        "\xEF\xBB\xBF"
                        "abc"sv,
                        "UTF-8"sv, "abc"sv},
        ZeichensatzFall{"utf8OhneBindestrich", "Grüße"sv, "utf8"sv, "Grüße"sv},
        ZeichensatzFall{"nameInQuotesUndBlanks", "\xC3\xA4"sv, " \"Utf-8\" "sv, "ä"sv},
        ZeichensatzFall{"utf8MitLatin1Bytes",
                        "Gr\xFC\xDF"
                        "e"sv,
                        "utf-8"sv, "Grüße"sv},
        ZeichensatzFall{"usAsciiMitUtf8", "Grüße"sv, "us-ascii"sv, "Grüße"sv},
        ZeichensatzFall{"usAsciiMitLatin1", "\xE9t\xE9"sv, "US-ASCII"sv, "été"sv},
        ZeichensatzFall{"iso88591AlsWindows1252",
                        "\x93"
                        "Gr\xFC\xDF"
                        "e\x94"sv,
                        "ISO-8859-1"sv, "“Grüße”"sv},
        ZeichensatzFall{"latin1", "caf\xE9"sv, "latin1"sv, "café"sv},
        ZeichensatzFall{"iso88592", "\xB1\xE6\xEA\xB3\xF1\xF3\xB6\xBC\xBF"sv, "iso-8859-2"sv,
                        "ąćęłńóśźż"sv},
        ZeichensatzFall{"iso885915", "\xA4\xBD"sv, "ISO-8859-15"sv, "€œ"sv},
        ZeichensatzFall{"windows1250", "\x8A\x9A \xB9"sv, "windows-1250"sv, "Šš ą"sv},
        ZeichensatzFall{"windows1251", "\xCF\xF0\xE8\xE2\xE5\xF2"sv, "Windows-1251"sv, "Привет"sv},
        ZeichensatzFall{"windows1252", "\x80\x84\x96"sv, "cp1252"sv, "€„–"sv},
        ZeichensatzFall{"koi8r", "\xF0\xD2\xC9\xD7\xC5\xD4"sv, "koi8-r"sv, "Привет"sv},
        ZeichensatzFall{"shiftJis", "\x93\xFA\x96{"sv, "Shift_JIS"sv, "日本"sv},
        // Windows-31J, as Japanese Windows writes: NEC circled digits, and 0x5C a backslash
        // rather than the yen sign of strict Shift_JIS.
        ZeichensatzFall{"shiftJisAlsWindows31J", "\x87@\\"sv, "shift_jis"sv, "①\\"sv},
        ZeichensatzFall{"xSjis", "\x93\xFA"sv, "x-sjis"sv, "日"sv},
        ZeichensatzFall{"iso2022jp", "\x1B$B$3$s$K$A$O\x1B(B"sv, "ISO-2022-JP"sv, "こんにちは"sv},
        ZeichensatzFall{"gb2312", "\xD6\xD0\xCE\xC4"sv, "gb2312"sv, "中文"sv},
        ZeichensatzFall{"gb2312MitGbkZeichen", "\x81@"sv, "GB2312"sv, "丂"sv},
        ZeichensatzFall{"gbk", "\xD6\xD0\x80"sv, "GBK"sv, "中€"sv},
        ZeichensatzFall{"big5", "\xA4\xA4\xA4\xE5\xA3\xE1"sv, "big5"sv, "中文€"sv},
        ZeichensatzFall{"eucKr", "\xC7\xD1\xB1\xDB"sv, "euc-kr"sv, "한글"sv},
        ZeichensatzFall{"ksC5601AlsCp949",
                        "\xC7\xD1\x81"
                        "A"sv,
                        "ks_c_5601-1987"sv, "한갂"sv},
        ZeichensatzFall{"tis620", "\xA1"sv, "TIS-620"sv, "ก"sv},
        ZeichensatzFall{"utf7", "Hi Mom -+Jjo--!"sv, "UTF-7"sv, "Hi Mom -☺-!"sv},
        ZeichensatzFall{"utf7Umlaute", "+AOQA9gD8-"sv, "utf-7"sv, "äöü"sv},
        ZeichensatzFall{"utf16MitBom",
                        "\xFF\xFE"
                        "a\0\xE4\0"sv,
                        "UTF-16"sv, "aä"sv},
        ZeichensatzFall{"unbekannterNameUtf8", "Grüße"sv, "x-unbekannt"sv, "Grüße"sv},
        ZeichensatzFall{"unbekannterNameLatin1",
                        "Gr\xFC\xDF"
                        "e"sv,
                        "unknown-8bit"sv, "Grüße"sv},
        // iconv reads "//" as options; a label must not switch them on.
        ZeichensatzFall{"optionImNamen", "caf\xE9"sv, "UTF-8//IGNORE"sv, "café"sv},
        ZeichensatzFall{"falscheBytesFallenWeg", "\x93\xFA\xFF\x96{\x93"sv, "Shift_JIS"sv,
                        "日本"sv},
        ZeichensatzFall{"falscheBytesInKoreanisch", "\xC7\xD1\xFF"sv, "euc-kr"sv, "한"sv},
        ZeichensatzFall{"nichtsDekodierbar", "\xFF\xFF"sv, "Shift_JIS"sv, "ÿÿ"sv},
        ZeichensatzFall{"halbesUtf16", "a"sv, "UTF-16LE"sv, "a"sv}),
    [](const auto& info) { return std::string(info.param.name); });

// Besides the Python comparison, the ISO-8859-1 and LATIN1 labels must give output identical to
// windows-1252.
TEST(Windows1252, JedesByteGibtGueltigesUtf8WiePython) {
    const std::string ergebnis = nachUtf8(test::alleBytes(), "windows-1252");
    ASSERT_TRUE(istGueltigesUtf8(ergebnis));
    EXPECT_EQ(nachUtf8(test::alleBytes(), "iso-8859-1"), ergebnis);
    EXPECT_EQ(nachUtf8(test::alleBytes(), "LATIN1"), ergebnis);
    // Python leaves the five bytes Windows-1252 does not define undecoded; like the WHATWG table
    // we give them the C1 control of the same number.
    test::Prozess python(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "t = bytes(range(256)).decode('cp1252', 'surrogateescape')\n"
         "t = ''.join(chr(ord(z) - 0xDC00) if 0xDC80 <= ord(z) <= 0xDCFF else z for z in t)\n"
         "sys.stdout.write(t.encode().hex())"});
    // Python writes the UTF-8 encoding of its decoded text as hex, so the result is compared as
    // hex text from hexVon.
    const auto erwartet = python.restlicheAusgabe();
    EXPECT_EQ(python.warte(), 0);
    EXPECT_EQ(hexVon(ergebnis), erwartet);
    // The five bytes undefined in Windows-1252 map to U+0081, U+008D, U+008F, U+0090 and U+009D,
    // whose UTF-8 forms are C2 followed by the same byte.
    EXPECT_EQ(nachUtf8("\x81\x8D\x8F\x90\x9D", "windows-1252"),
              "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
}

// Every byte value through the glibc tables, against Python's codecs; bytes a table does not
// define are dropped on both sides.
TEST(NachUtf8, EinbyteTabellenWiePython) {
    // Each label must also be accepted by Python's codec lookup, because the same names are passed
    // to the script unchanged.
    const std::vector<std::string> zeichensaetze = {"iso-8859-2", "iso-8859-15", "windows-1250",
                                                    "windows-1251", "koi8-r"};
    std::vector<std::string> argumente = {
        "/usr/bin/python3", "-c",
        "import sys\n"
        "for name in sys.argv[1:]:\n"
        "    print(bytes(range(256)).decode(name, 'ignore').encode().hex())"};
    // The labels go into sys.argv[1:], so Python prints one hex line per label in the same order
    // the loop below reads them.
    argumente.insert(argumente.end(), zeichensaetze.begin(), zeichensaetze.end());
    test::Prozess python(argumente);
    for (const auto& zeichensatz : zeichensaetze) {
        SCOPED_TRACE(zeichensatz);
        // ASSERT stops the test if Python printed fewer lines than there are labels, instead of
        // comparing against a missing line.
        const auto zeile = python.zeile();
        ASSERT_TRUE(zeile);
        EXPECT_EQ(hexVon(nachUtf8(test::alleBytes(), zeichensatz)), *zeile);
    }
    // Waiting only after all lines are read; a nonzero exit code means the Python side failed even
    // if the lines matched.
    EXPECT_EQ(python.warte(), 0);
}

TEST(NachUtf8, JedesErgebnisIstGueltigesUtf8) {
    // Byte patterns that break naive converters: every value, every pair of a lead byte with a
    // following byte, and stateful escapes cut short.
    std::vector<std::string> eingaben = {test::alleBytes(), "\x1B$B$3$s", "+AOQ", "+////-",
                                         "\xFF\xFE\x00\xD8"s};
    // The steps of 3 and 7 sample the lead and following bytes rather than trying all of them: 43
    // lead values from 0x80 to 0xFE times 37 following values from 0 to 252 give 1591 pairs, or
    // 3182 bytes.
    std::string paare;
    for (int erstes = 0x80; erstes < 0x100; erstes += 3) {
        for (int zweites = 0; zweites < 0x100; zweites += 7) {
            paare += static_cast<char>(erstes);
            paare += static_cast<char>(zweites);
        }
    }
    eingaben.push_back(paare);
    // Includes the empty label and an unknown one, so the fallback paths are swept as well as the
    // named decoders.
    const std::string_view zeichensaetze[] = {
        "",       "utf-8",       "iso-8859-1", "iso-8859-7",  "windows-1255", "koi8-u", "shift_jis",
        "euc-jp", "iso-2022-jp", "gbk",        "gb18030",     "big5",         "euc-kr", "utf-7",
        "utf-16", "utf-16be",    "utf-32",     "x-unbekannt", "macintosh"};
    // Every label is crossed with every input; the trace names both so a failure points at one
    // combination.
    for (const auto zeichensatz : zeichensaetze) {
        for (std::size_t i = 0; i < eingaben.size(); ++i) {
            SCOPED_TRACE(std::string(zeichensatz) + " Eingabe " + std::to_string(i));
            EXPECT_TRUE(istGueltigesUtf8(nachUtf8(eingaben[i], zeichensatz)));
        }
    }
}

TEST(Utf8, PruefungUndErsatzJeFehlerhafterFolge) {
    struct Fall {
        const char* name;
        std::string_view text;
        std::string_view ersetzt;  // "?" stands for U+FFFD
    };
    // Each row states the expected replacement count per malformed sequence. Overlong forms,
    // surrogates, values above U+10FFFF and F5 lose every byte to a replacement, so C0 80 gives
    // two. A sequence cut short at the end or before ASCII gives one replacement in total. An
    // embedded NUL passes through unchanged.
    const Fall faelle[] = {
        {"ascii", "abc", "abc"},
        {"zwei drei vier Bytes", "ä€😀", "ä€😀"},
        {"Fortsetzungsbyte allein",
         "a\x80"
         "b",
         "a?b"},
        {"C0 ueberlang", "\xC0\x80", "??"},
        {"E0 ueberlang", "\xE0\x80\x80", "???"},
        {"F0 ueberlang", "\xF0\x8F\xBF\xBF", "????"},
        {"Surrogat", "\xED\xA0\x80", "???"},
        {"ueber 10FFFF", "\xF4\x90\x80\x80", "????"},
        {"F5 nie gueltig", "\xF5", "?"},
        {"abgeschnitten am Ende", "x\xF0\x9F\x98", "x?"},
        {"abgeschnitten vor ASCII", "\xE2\x82x", "?x"},
        {"groesste gueltige", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"NUL bleibt", "a\0b"sv, "a\0b"sv},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        std::string erwartet;
        for (const char zeichen : fall.ersetzt)
            erwartet += zeichen == '?' ? "\xEF\xBF\xBD"sv : std::string_view(&zeichen, 1);
        // Text counts as valid exactly when its row needs no replacement, that is when text and
        // ersetzt are equal.
        EXPECT_EQ(istGueltigesUtf8(fall.text), fall.text == fall.ersetzt);
        EXPECT_EQ(gueltigesUtf8(fall.text), erwartet);
    }
}

}  // namespace
}  // namespace nevlo

/*
 * Tests the conversion between folder names as the API shows them and their IMAP wire form in
 * modified UTF-7. A table of pairs is checked in both directions and against an independent Python
 * encoder. A list of non-canonical or forbidden wire forms must not decode. Further cases read
 * server names with and without UTF-8 and write them back. ordnernameLesen marks whether a wire
 * name decoded; a name that did not decode may need ordnernameUnveraendert to reach its original
 * bytes again, and names holding CR, LF or NUL are refused with an ImapFehler.
 */
#include "ImapOrdnername.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "grundlagen/Fehler.h"
#include "hilfen/Testhilfen.h"

namespace nevlo::imap {

// googletest finds this through the argument's namespace, so a failed comparison of two Ordnername
// values prints text, wire form and decode state instead of raw bytes.
void PrintTo(const Ordnername& name, std::ostream* aus) {
    *aus << "{\"" << name.text << "\", \"" << name.draht << "\", "
         << (name.dekodiert ? "dekodiert" : "unveraendert") << "}";
}

namespace {

using namespace std::literals;

// Names of our API with their wire form; the wire forms are checked against Python below.
const struct {
    std::string_view text;
    // Every wire form is printable ASCII: each non-ASCII run becomes its own &…- block, so "ä&ö"
    // gives two blocks with the doubled ampersand "&-" between them.
    std::string_view draht;
} kodierungen[] = {
    {"INBOX", "INBOX"},
    {"", ""},
    {"Entwürfe", "Entw&APw-rfe"},
    {"Gesendete Objekte", "Gesendete Objekte"},
    {"A&B", "A&-B"},
    {"&", "&-"},
    {"&&", "&-&-"},
    {"ä&ö", "&AOQ-&-&APY-"},
    {"äö", "&AOQA9g-"},
    {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    {"😀", "&2D3eAA-"},
    {"ß€😀x", "&AN8grNg93gA-x"},
    {"\x01", "&AAE-"},
    {"a\x7f", "a&AH8-"},
    {"Spam [1]", "Spam [1]"},
    {"a\"b\\c", "a\"b\\c"},
    {"Ordner ≥ 3", "Ordner &ImU- 3"},
    {"?/+,-", "?/+,-"},
};

// Encoding must give exactly the listed wire form and decoding must restore the text, so both
// directions agree on one canonical form.
TEST(ImapOrdnername, KodiertUndDekodiertModifiziertesUtf7) {
    for (const auto& fall : kodierungen) {
        SCOPED_TRACE(fall.text);
        EXPECT_EQ(utf7Kodieren(fall.text), fall.draht);
        EXPECT_THAT(utf7Dekodieren(fall.draht), testing::Optional(std::string(fall.text)));
    }
    // A tab is no printable character; Python's UTF-7 writes it directly, so it is checked here.
    EXPECT_EQ(utf7Kodieren("a\tb"), "a&AAk-b");
    EXPECT_THAT(utf7Dekodieren("a&AAk-b"), testing::Optional("a\tb"s));
}

// The script's assert requires each non-printable run to come out framed by '+' and '-'. A
// character the codec writes directly, such as the tab, would break it, which is why the tab is
// tested only above.
TEST(ImapOrdnername, PythonsUtf7KodiertGenauso) {
    // Standard UTF-7 of each run outside printable ASCII, with IMAP's changes: "&" for "+",
    // "," for "/", and a literal "&" written as "&-".
    std::vector<std::string> argumente = {"/usr/bin/python3", "-c", R"(
import re, sys
def imap(text):
    teile = []
    for lauf in re.findall(r'[\x20-\x7e]+|[^\x20-\x7e]+', text):
        if '\x20' <= lauf[0] <= '\x7e':
            teile.append(lauf.replace('&', '&-'))
        else:
            b = lauf.encode('utf-7').decode('ascii')
            assert b[0] == '+' and b[-1] == '-', b
            teile.append('&' + b[1:-1].replace('/', ',') + '-')
    return ''.join(teile)
for text in sys.argv[1:]:
    print(imap(text))
)"};
    // Each text is one process argument, giving one output line in order. Arguments end at NUL, so
    // the table holds none. The empty entry prints an empty line, which still matches "".
    for (const auto& fall : kodierungen)
        argumente.emplace_back(fall.text);
    test::Prozess python(argumente);
    std::istringstream ausgabe(python.restlicheAusgabe());
    ASSERT_EQ(python.warte(), 0);
    for (const auto& fall : kodierungen) {
        std::string zeile;
        // Fewer output lines than entries stops the test here.
        ASSERT_TRUE(std::getline(ausgabe, zeile));
        EXPECT_EQ(zeile, fall.draht) << fall.text;
    }
}

// These must give nullopt: an encoded run of printable ASCII, two adjacent runs that belong in one
// (the table writes "äö" as one block), leftover bits, lone or doubled surrogates, '/' or '=' from
// plain base64, raw 8-bit or control bytes, and encoded CR, LF or NUL.
TEST(ImapOrdnername, DekodiertNurKanonischeFormen) {
    const struct {
        const char* name;
        std::string_view draht;
    } faelle[] = {
        {"Und ohne Minus", "&"},
        {"Lauf ohne Minus", "&AOQ"},
        {"Und vor Text", "A&B"},
        {"druckbares ASCII kodiert", "&AGE-"},
        {"Leerzeichen kodiert", "&ACA-"},
        {"zwei Laeufe hintereinander", "&AOQ-&APY-"},
        {"Restbits gesetzt", "&AOR-"},
        {"ein Zeichen zu viel", "&AOQA-"},
        {"unvollstaendige UTF-16-Einheit", "&AOQA9-"},
        {"hohes Surrogat allein", "&2D0-"},
        {"tiefes Surrogat allein", "&3gA-"},
        {"zwei hohe Surrogate", "&2D3YPQ-"},
        {"Schraegstrich statt Komma", "&A,Q-x&A/Q-"},
        {"Auffuellung", "&AOQ=-"},
        {"8 Bit roh", "Entwürfe"},
        {"Steuerzeichen roh",
         "a\x01"
         "b"},
        {"LF kodiert", "&AAo-"},
        {"CR kodiert", "&AA0-"},
        {"NUL kodiert", "&AAA-"},
        {"NUL roh", "a\0b"sv},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(utf7Dekodieren(fall.draht), std::nullopt);
    }
}

// Without UTF-8, a valid wire name decodes and is marked decoded. One that does not decode
// ("bad&Jjo", raw 8-bit, or "&AAo-", which would yield a line feed) is kept byte for byte and
// marked undecoded. With UTF-8 the wire bytes are the text, "&" included, and only invalid UTF-8
// stays unmarked.
TEST(ImapOrdnername, LiestNamenDesServers) {
    const struct {
        std::string_view draht;
        bool utf8;
        Ordnername erwartet;
    } faelle[] = {
        {"Entw&APw-rfe", false, {"Entwürfe", "Entw&APw-rfe", true}},
        {"INBOX", false, {"INBOX", "INBOX", true}},
        {"bad&Jjo", false, {"bad&Jjo", "bad&Jjo", false}},
        {"Entwürfe", false, {"Entwürfe", "Entwürfe", false}},
        {"&AAo-", false, {"&AAo-", "&AAo-", false}},
        {"Entwürfe", true, {"Entwürfe", "Entwürfe", true}},
        {"Entw&APw-rfe", true, {"Entw&APw-rfe", "Entw&APw-rfe", true}},
        {"Entw\xFC"
         "rfe",
         true,
         {"Entw\xFCrfe", "Entw\xFCrfe", false}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.draht);
        EXPECT_EQ(ordnernameLesen(fall.draht, fall.utf8), fall.erwartet);
    }
}

TEST(ImapOrdnername, JederGeleseneNameFindetZurueck) {
    // Whatever the server lists, the name our API shows leads back to the same wire bytes:
    // through ordnernameSchreiben, or for a name that did not decode through its second form.
    const std::string_view drahtnamen[] = {
        "INBOX",        "Entw&APw-rfe", "A&-B",   "Tom & Jerry", "bad&Jjo",
        "Entwürfe",     "Entw\xFCrfe",  "&AGE-",  "&AOQ-&APY-",  "&AAo-",
        "[Gmail]/Sent", "a\"b\\c",      "&-AOQ-", "&AOQ-",       "~peter/mail/&U,BTFw-/&ZeVnLIqe-",
    };
    // For "Tom & Jerry" without UTF-8 nothing decodes, and encoding would double its ampersand, so
    // only the second form leads back to the listed bytes.
    for (const bool utf8 : {false, true}) {
        for (const auto draht : drahtnamen) {
            SCOPED_TRACE(std::string(draht) + (utf8 ? " mit UTF-8" : ""));
            const auto name = ordnernameLesen(draht, utf8);
            const auto erste = ordnernameSchreiben(name.text, utf8);
            const auto zweite = ordnernameUnveraendert(name.text, utf8);
            if (name.dekodiert) {
                EXPECT_EQ(erste, draht);
            } else {
                EXPECT_TRUE(erste == draht || zweite == draht) << erste;
            }
        }
    }
}

// Encoding to modified UTF-7 happens only without UTF-8; with UTF-8 the text goes out unchanged,
// "&" included.
TEST(ImapOrdnername, SchreibtNamenFuerDenServer) {
    EXPECT_EQ(ordnernameSchreiben("Entwürfe", false), "Entw&APw-rfe");
    EXPECT_EQ(ordnernameSchreiben("Entwürfe", true), "Entwürfe");
    EXPECT_EQ(ordnernameSchreiben("A&B", true), "A&B");
    // Not UTF-8, so it never came from decoding: a kept name goes back as it is.
    EXPECT_EQ(ordnernameSchreiben("Entw\xFCrfe", false), "Entw\xFCrfe");

    // The cases expect a second form only when the text would not decode as a wire name and
    // encoding would change it. Names that encode to themselves, canonical wire forms, names under
    // UTF-8 and non-UTF-8 bytes all get nullopt.
    EXPECT_EQ(ordnernameUnveraendert("Tom & Jerry", false), "Tom & Jerry");
    EXPECT_EQ(ordnernameUnveraendert("Entwürfe", false), "Entwürfe");
    EXPECT_EQ(ordnernameUnveraendert("INBOX", false), std::nullopt);
    EXPECT_EQ(ordnernameUnveraendert("A&-B", false), std::nullopt);
    EXPECT_EQ(ordnernameUnveraendert("&AOQ-", false), std::nullopt);
    EXPECT_EQ(ordnernameUnveraendert("Entwürfe", true), std::nullopt);
    EXPECT_EQ(ordnernameUnveraendert("Entw\xFCrfe", false), std::nullopt);
}

// Every name is checked in both modes: writing throws ImapFehler with this exact text, and no
// second form exists. A tab, by contrast, passes the check.
TEST(ImapOrdnername, ZeilenumbruchUndNullWerdenAbgelehnt) {
    for (const auto name : {"a\r\nb"sv, "a\nb"sv, "a\rb"sv, "a\0b"sv, "\n"sv}) {
        for (const bool utf8 : {false, true}) {
            try {
                ordnernameSchreiben(name, utf8);
                // This line is reached only when nothing was thrown. An exception of another type
                // escapes the catch, and googletest records it as a failure.
                ADD_FAILURE() << "angenommen: " << name;
            } catch (const ImapFehler& fehler) {
                EXPECT_STREQ(
                    fehler.what(),
                    "Ordnernamen dürfen keine Zeilenumbrüche und keine Nullzeichen enthalten.");
            }
            EXPECT_EQ(ordnernameUnveraendert(name, utf8), std::nullopt);
        }
    }
    EXPECT_NO_THROW(pruefeOrdnername("a\tb"));
}

}  // namespace
}  // namespace nevlo::imap

/*
 * Checks the header helpers of the MIME code against fixed tables and, in one test, against
 * Python's email package. Each table test loops over named cases under SCOPED_TRACE so that a
 * failure names its case. The address cases run as a parameterized suite instead, with one named
 * test per case. The oracle test packs its inputs as JSON, runs a Python script on them through
 * test::Prozess, and compares each answer, in input order, with wortDekodieren, adressen or
 * parameter.
 */
#include "Mime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hilfen/Testhilfen.h"

namespace nevlo::mime {

void PrintTo(const Adresse& adresse, std::ostream* aus) {
    *aus << "{\"" << adresse.name << "\", \"" << adresse.adresse << "\"}";
}

namespace {

using namespace std::literals;
using Parameter = std::map<std::string, std::string>;

// kopfWert looks a field up by name regardless of case, joins folded lines with one blank, trims
// the ends and decodes encoded words and 8-bit text; a missing or empty field gives "". The cases
// pin the edges: only the first occurrence counts, a longer name such as "Subject-Extra" is no
// match, a blank before the colon is allowed, an indented line belongs to the field before it, and
// the header ends at the first empty line.
TEST(KopfWert, FindetEntfaltetUndDekodiert) {
    struct Fall {
        const char* name;
        std::string_view kopf;
        std::string_view feld;
        std::string_view erwartet;
    };
    const Fall faelle[] = {
        {"einfach", "From: a@b.de\r\nSubject: Hallo\r\n", "Subject", "Hallo"},
        {"Gross und klein", "SUBJECT: Hallo\r\n", "subject", "Hallo"},
        {"fehlt", "From: a@b.de\r\n", "Subject", ""},
        {"erstes gewinnt", "Subject: eins\nSubject: zwei\n", "Subject", "eins"},
        {"laengerer Name passt nicht", "Subject-Extra: x\nSubjectx: y\nSubject: z\n", "Subject",
         "z"},
        {"Blank vor dem Doppelpunkt", "Subject : Hallo\n", "Subject", "Hallo"},
        {"gefaltet CRLF Tab", "Subject: Hallo\r\n\tWelt\r\nTo: x\r\n", "Subject", "Hallo Welt"},
        {"gefaltet LF Blanks", "Subject: Hallo\n    liebe\n Welt\n", "Subject", "Hallo liebe Welt"},
        {"Wert erst in der Folgezeile", "Subject:\r\n Hallo\r\n", "Subject", "Hallo"},
        {"leerer Wert", "Subject:\r\nTo: x\r\n", "Subject", ""},
        {"Folgezeile eines anderen Felds", "X-A: 1\n Subject: nein\nSubject: ja\n", "Subject",
         "ja"},
        {"Kopf endet an der Leerzeile", "From: a\r\n\r\nSubject: im Text\r\n", "Subject", ""},
        {"ohne Zeilenende am Schluss", "To: x\nSubject: Ende", "Subject", "Ende"},
        {"Blanks aussen weg", "Subject: \t Hallo \t\r\n", "Subject", "Hallo"},
        {"kodierte Woerter ueber eine Faltung",
         "Subject: =?utf-8?q?Gr=C3=BC?=\r\n =?utf-8?q?=C3=9Fe?=\r\n", "Subject", "Grüße"},
        {"8 Bit UTF-8", "Subject: Grüße\n", "Subject", "Grüße"},
        {"8 Bit Latin-1",
         "Subject: Gr\xFC\xDF"
         "e\n",
         "Subject", "Grüße"},
        {"8 Bit neben kodiertem Wort",
         "Subject: Gr\xFC\xDF"
         "e =?utf-8?q?aus_K=C3=B6ln?=\n",
         "Subject", "Grüße aus Köln"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(kopfWert(fall.kopf, fall.feld), fall.erwartet);
    }
    // kopfWertRoh unfolds and trims in the same way but leaves encoded words alone, so the
    // "\r\n\t" fold between the two words becomes a single blank.
    EXPECT_EQ(kopfWertRoh("Subject: =?utf-8?q?a?=\r\n\t=?utf-8?q?b?=\r\n", "subject"),
              "=?utf-8?q?a?= =?utf-8?q?b?=");
}

// wortDekodieren replaces each well-formed encoded word and leaves anything malformed as written.
// Blanks and folds between two adjacent encoded words drop out, while other text between them
// stays, so "a-b" keeps its hyphen but "a b" becomes "ab". The "€" and Shift_JIS cases split one
// character across two words, which comes out whole only if the bytes of adjacent words are joined
// before the charset is converted. An unknown or wrong label still yields "Grüße", and in
// "=?=?utf-8?q?a?=" the broken "=?" stays while the good word after it is decoded.
TEST(WortDekodieren, KodierteWoerterNachRfc2047) {
    struct Fall {
        const char* name;
        std::string_view text;
        std::string_view erwartet;
    };
    const Fall faelle[] = {
        {"ohne Wort", "Hallo", "Hallo"},
        {"B", "=?UTF-8?B?R3LDvMOfZQ==?=", "Grüße"},
        {"b klein", "=?utf-8?b?R3LDvMOfZQ==?=", "Grüße"},
        {"B ohne Auffuellung", "=?utf-8?B?R3LDvMOfZQ?=", "Grüße"},
        {"Q mit Unterstrich", "=?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=", "Grüße aus Köln"},
        {"q klein, Hex klein", "=?iso-8859-1?q?Gr=fc=dfe?=", "Grüße"},
        {"Q mit kaputtem Escape", "=?utf-8?q?100=_=ZZ=4?=", "100= =ZZ=4"},
        {"Text um Woerter bleibt", "Re: =?utf-8?q?Gr=C3=BC=C3=9Fe?= aus =?utf-8?q?K=C3=B6ln?=!",
         "Re: Grüße aus Köln!"},
        {"Zeichen zwischen Woertern bleiben", "=?utf-8?q?a?=-=?utf-8?q?b?=", "a-b"},
        {"Blank zwischen Woertern faellt weg", "=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
        {"Faltung zwischen Woertern faellt weg", "=?utf-8?q?a?=\r\n\t=?utf-8?q?b?=", "ab"},
        {"verschiedene Zeichensaetze nebeneinander",
         "=?iso-8859-1?q?=E4?= =?UTF-8?q?=C3=B6?=", "äö"},
        {"UTF-8 mitten im Zeichen geteilt, B", "=?utf-8?B?4oI=?= =?UTF-8?B?rA==?=", "€"},
        {"UTF-8 mitten im Zeichen geteilt, Q", "=?utf-8?Q?=E2=82?= =?utf-8?Q?=AC_!?=", "€ !"},
        {"Shift_JIS mitten im Zeichen geteilt",
         "=?shift_jis?B?kw==?= =?shift_jis?B?+pZ7?=", "日本"},
        {"ISO-2022-JP", "=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=", "こんにちは"},
        {"Sprachangabe", "=?utf-8*de?q?Hallo?=", "Hallo"},
        {"unbekannter Zeichensatz", "=?x-unbekannt?q?Gr=C3=BC=C3=9Fe?=", "Grüße"},
        {"falsches Zeichensatzlabel", "=?utf-8?q?Gr=FC=DFe?=", "Grüße"},
        {"unbekannte Kodierung bleibt", "=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
        {"ohne Ende bleibt", "Hallo =?utf-8?q?abc", "Hallo =?utf-8?q?abc"},
        {"ohne Zeichensatz bleibt", "=??q?abc?=", "=??q?abc?="},
        {"Blank im Zeichensatz bleibt", "=?utf 8?q?a?=", "=?utf 8?q?a?="},
        {"kaputtes vor gutem Wort", "=?=?utf-8?q?a?=", "=?a"},
        {"8 Bit zwischen Woertern", "\xE4 =?utf-8?q?b?= \xF6", "ä b ö"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(wortDekodieren(fall.text), fall.erwartet);
    }
}

// One address case holds a name for the test, the raw header value, and the expected name and
// address pairs in order.
struct AdressFall {
    const char* name;
    std::string_view roh;
    std::vector<Adresse> erwartet;
};

// Prints only the case name, so a failure names the case instead of dumping the whole raw value.
void PrintTo(const AdressFall& fall, std::ostream* aus) {
    *aus << fall.name;
}

class AdressenTest : public testing::TestWithParam<AdressFall> {};

// The "rohesKommaImKodiertenWort" and "kodiertesKommaImNamen" cases expect one name each, so the
// list must be split at commas outside quotes, comments, angle brackets and encoded words before
// names are decoded.
TEST_P(AdressenTest, TeiltRohUndDekodiertNamenDanach) {
    EXPECT_EQ(adressen(GetParam().roh), GetParam().erwartet);
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, AdressenTest,
    testing::Values(
        AdressFall{"leer", "", {}}, AdressFall{"nurKommas", " , ,", {}},
        AdressFall{"nurAdresse", "a@b.de", {{"", "a@b.de"}}},
        AdressFall{"inWinkeln", "<a@b.de>", {{"", "a@b.de"}}},
        AdressFall{"nameUndAdresse", "Hans Müller <h@x.de>", {{"Hans Müller", "h@x.de"}}},
        AdressFall{"kodiertesKommaImNamen",
                   "=?iso-8859-1?Q?M=FCller=2C_Hans?= <h@x.de>, b@y.de",
                   {{"Müller, Hans", "h@x.de"}, {"", "b@y.de"}}},
        AdressFall{"quotiertesKomma",
                   "\"Müller, Hans\" <h@x.de>, \"a\\\"b\" <c@d.de>",
                   {{"Müller, Hans", "h@x.de"}, {"a\"b", "c@d.de"}}},
        AdressFall{"kodiertesWortInQuotes",
                   "\"=?utf-8?q?M=C3=BCller=2C_H.?=\" <h@x.de>",
                   {{"Müller, H.", "h@x.de"}}},
        AdressFall{"rohesKommaImKodiertenWort",
                   "=?utf-8?Q?M=C3=BCller,_Hans?= <h@x.de>",
                   {{"Müller, Hans", "h@x.de"}}},
        AdressFall{"kodiertesWortOhneEnde",
                   "=?utf-8?q?Hans <h@x.de>, =?utf-8?q?Ute?= <u@x.de>",
                   {{"=?utf-8?q?Hans", "h@x.de"}, {"Ute", "u@x.de"}}},
        AdressFall{"8BitNameLatin1", "M\xFCller <m@x.de>", {{"Müller", "m@x.de"}}},
        AdressFall{"kommentarAlsName",
                   "h@x.de (Hans Müller), e@f.de",
                   {{"Hans Müller", "h@x.de"}, {"", "e@f.de"}}},
        AdressFall{"kommentarMitKomma", "a@b.de (c, d)", {{"c, d", "a@b.de"}}},
        AdressFall{"kommentarImNamen", "Hans (Büro) <h@x.de>", {{"Hans (Büro)", "h@x.de"}}},
        AdressFall{"gruppe",
                   "Liste: a@b.de, Carl <c@d.de>;, e@f.de",
                   {{"", "a@b.de"}, {"Carl", "c@d.de"}, {"", "e@f.de"}}},
        AdressFall{"leereGruppe", "undisclosed-recipients:;", {}},
        AdressFall{
            "blanksImNamenZusammen", "Hans \r\n  Peter <a@b.de>", {{"Hans Peter", "a@b.de"}}},
        AdressFall{
            "blanksInQuotesBleiben", "\"Hans  Peter\" <a@b.de>", {{"Hans  Peter", "a@b.de"}}},
        AdressFall{"ohneWinkelMitNamen", "Hans Müller h@x.de", {{"Hans Müller", "h@x.de"}}},
        AdressFall{"ohneWinkelOhneAt", "Hans Müller", {{"", "Hans Müller"}}},
        AdressFall{"quotierterLokalteil", "\"john doe\"@x.de", {{"", "\"john doe\"@x.de"}}},
        AdressFall{
            "winkelNichtGeschlossen", "Hans <h@x.de, b@y.de", {{"Hans", "h@x.de"}, {"", "b@y.de"}}},
        AdressFall{"winkelZuViel", "a@b.de>", {{"", "a@b.de"}}},
        AdressFall{"quelleRoute", "<@r1.de,@r2.de:a@b.de>", {{"", "a@b.de"}}},
        AdressFall{"nameOhneAdresse", "Hans <>", {{"Hans", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// parameter reads the ";"-separated parameters after the main value into a map with lower-case
// names and values as sent, unquoting and unescaping quoted strings. Among plain duplicates the
// first wins, but an RFC 2231 extended value replaces a plain one. Sections are joined by number,
// not by order of appearance, and the charset of section 0 also applies to later extended
// sections, so "%E2%82" and "%AC" give "€". Encoded words stay as written, and extended bytes
// without a charset are read as UTF-8.
TEST(Parameter, NachRfc2045Und2231) {
    struct Fall {
        const char* name;
        std::string_view wert;
        Parameter erwartet;
    };
    const Fall faelle[] = {
        {"keine", "text/plain", {}},
        {"einfach und quotiert",
         "text/plain; charset=\"utf-8\"; format=flowed",
         {{"charset", "utf-8"}, {"format", "flowed"}}},
        {"Namen klein, Werte wie gesendet", "Text/Plain; CharSet=UTF-8", {{"charset", "UTF-8"}}},
        {"Escapes und Semikolon in Quotes",
         "attachment; filename=\"a\\\"b;c.txt\"",
         {{"filename", "a\"b;c.txt"}}},
        {"gefaltet",
         "multipart/mixed;\r\n\tboundary=\"----=_Part_1\"",
         {{"boundary", "----=_Part_1"}}},
        {"Blanks um das Gleichheitszeichen",
         "x; boundary = abc ; a=1",
         {{"boundary", "abc"}, {"a", "1"}}},
        {"Muell dazwischen", "x;;; =x; ; foo; bar=1;", {{"bar", "1"}}},
        {"erster einfacher gewinnt", "x; name=a; NAME=b", {{"name", "a"}}},
        {"kodiertes Wort bleibt",
         "x; name=\"=?utf-8?B?w6QucGRm?=\"",
         {{"name", "=?utf-8?B?w6QucGRm?="}}},
        {"erweitert",
         "attachment; filename*=utf-8''%E2%82%AC%20Rechnung.pdf",
         {{"filename", "€ Rechnung.pdf"}}},
        {"erweitert Latin-1 mit Sprache",
         "x; filename*=iso-8859-1'de'M%FCller.txt",
         {{"filename", "Müller.txt"}}},
        {"erweitert ohne Zeichensatz", "x; filename*=%41%42", {{"filename", "AB"}}},
        {"erweitert gewinnt",
         "x; filename=\"alt.pdf\"; filename*=utf-8''%C3%A4.pdf",
         {{"filename", "ä.pdf"}}},
        {"Abschnitte mit Zeichensatz",
         "attachment; filename*0*=utf-8''%E2%82%AC; filename*1=.pdf",
         {{"filename", "€.pdf"}}},
        {"Abschnitte durcheinander", "x; name*1=\"b.pdf\"; name*0=\"a\"", {{"name", "ab.pdf"}}},
        {"Abschnitt mitten im Zeichen geteilt",
         "x; name*0*=utf-8''%E2%82; name*1*=%AC; name*2=\" x\"",
         {{"name", "€ x"}}},
        {"Abschnitte Shift_JIS",
         "x; name*0*=shift_jis'ja'%93; name*1*=%FA%96%7B",
         {{"name", "日本"}}},
        {"spaeterer Abschnitt erweitert, ohne Zeichensatz",
         "x; name*0=\"a\"; name*1*=%C3%A4",
         {{"name", "aä"}}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(parameter(fall.wert), fall.erwartet);
    }
}

// hauptwert returns the value before the first ";", with blanks and folds trimmed and letters
// lower-cased; an empty input gives "".
TEST(Hauptwert, VorDemErstenSemikolonKlein) {
    EXPECT_EQ(hauptwert(" Text/HTML ; charset=utf-8"), "text/html");
    EXPECT_EQ(hauptwert("Attachment\r\n\t; filename=a"), "attachment");
    EXPECT_EQ(hauptwert(""), "");
}

// endungAusTyp maps a media type to an extension regardless of case, with "image/jpg" treated like
// "image/jpeg"; a type it does not map, such as "application/octet-stream", and an empty type both
// give "".
TEST(EndungAusTyp, Tabelle) {
    const std::pair<std::string_view, std::string_view> faelle[] = {
        {"application/pdf", "pdf"},
        {"IMAGE/JPEG", "jpg"},
        {"image/jpg", "jpg"},
        {"image/svg+xml", "svg"},
        {"message/rfc822", "eml"},
        {"text/x-vcard", "vcf"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"video/quicktime", "mov"},
        {"application/octet-stream", ""},
        {"", ""},
    };
    for (const auto& [typ, endung] : faelle) {
        SCOPED_TRACE(std::string(typ));
        EXPECT_EQ(endungAusTyp(typ), endung);
    }
}

// Python's email package decodes the same values independently. Left out on purpose, because we
// differ for a reason (each case is in the tables above):
// - text beside an encoded word: make_header adds a blank ("Köln !", "a - b"); RFC 2047 keeps the
//   text as it stands;
// - a language suffix or a charset Python does not know: Python raises LookupError, we decode or
//   fall back;
// - "Hans Müller h@x.de": Python gives one address with blanks, we split name and address;
// - an unencoded comma inside an encoded word: Python splits the name into two broken entries;
// - a source route "<@r1,@r2:a@b>", a stray ">" and a comma inside a comment ("a@b.de (c, d)"):
//   Debian's Python rejects the whole list as ambiguous (its strict mode gives ('', '')); we keep
//   the one address each of them plainly names;
// - RFC 2231 sections without a charset: Python reads the bytes as Latin-1, we as UTF-8 when valid.
// Python yields ('', '') for empty list entries, which the script drops as we do.
TEST(MimeKopf, WiePythonsEmailPaket) {
    // Each pair holds a kind, which picks both the Python branch and the C++ function, and a
    // value; results are matched to this table by index, so the script must answer in the same
    // order.
    const std::pair<std::string_view, std::string_view> faelle[] = {
        {"wort", "Hallo Welt"},
        {"wort", "=?UTF-8?B?R3LDvMOfZQ==?="},
        {"wort", "=?iso-8859-1?q?Gr=FC=DFe_aus_K=F6ln?="},
        {"wort", "=?utf-8?q?a?=\r\n\t=?utf-8?q?b?="},
        {"wort", "=?iso-8859-1?q?=E4?= =?utf-8?q?=C3=B6?="},
        {"wort", "=?utf-8?B?4oI=?= =?utf-8?B?rA==?="},
        {"wort", "=?shift_jis?B?kw==?= =?shift_jis?B?+pZ7?="},
        {"wort", "=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?="},
        {"wort", "=?koi8-r?b?8NLJ18XU?="},
        {"wort", "=?windows-1251?q?=CF=F0=E8=E2=E5=F2?="},
        {"wort", "=?iso-8859-2?q?=B1=E6=EA?="},
        {"wort", "=?gb2312?B?1tDOxA==?="},
        {"wort", "=?big5?B?pKSk5Q==?="},
        {"wort", "=?euc-kr?B?x9Gx2w==?="},
        {"wort", "=?utf-7?q?+AOQ-?="},
        {"wort", "=?windows-1252?q?=80_=93x=94?="},
        {"wort", "=?utf-8?b?R3LDvMOfZQ?="},
        {"wort", "=?utf-8?x?abc?="},
        {"adressen", "Hans Müller <h@x.de>"},
        {"adressen", "=?iso-8859-1?Q?M=FCller=2C_Hans?= <h@x.de>, b@y.de"},
        {"adressen", "\"Müller, Hans\" <h@x.de>, \"a\\\"b\" <c@d.de>"},
        {"adressen", "h@x.de (Hans Müller), e@f.de"},
        {"adressen", "Hans (Büro) <h@x.de>"},
        {"adressen", "Liste: a@b.de, Carl <c@d.de>;, e@f.de"},
        {"adressen", "undisclosed-recipients:;"},
        {"adressen", "Hans  Peter <a@b.de>, \"Hans  Peter\" <a@b.de>"},
        {"adressen", "=?utf-8?q?J=C3=BCrgen?= =?utf-8?q?_K=C3=B6hler?= <jk@x.de>"},
        {"adressen", ""},
        {"parameter", "text/plain; charset=\"utf-8\"; format=flowed"},
        {"parameter", "attachment; filename=\"a\\\"b;c.txt\""},
        {"parameter", "multipart/mixed;\r\n\tboundary=\"----=_Part_1\""},
        {"parameter", "x; boundary = abc"},
        {"parameter", "attachment; filename*=utf-8''%E2%82%AC%20Rechnung.pdf"},
        {"parameter", "x; filename*=iso-8859-1'de'M%FCller.txt"},
        {"parameter", "x; filename=\"alt.pdf\"; filename*=utf-8''%C3%A4.pdf"},
        {"parameter", "attachment; filename*0*=utf-8''%E2%82%AC; filename*1=.pdf"},
        {"parameter", "x; name*1=\"b.pdf\"; name*0=\"a\""},
        {"parameter", "x; name*0*=utf-8''%E2%82; name*1*=%AC; name*2=\" x\""},
    };
    // The inputs reach the script's standard input as one JSON array of [kind, value] pairs.
    nlohmann::json eingabe = nlohmann::json::array();
    for (const auto& [art, wert] : faelle)
        eingabe.push_back({art, wert});
    // For addresses the script drops pairs whose name and address are both empty, as adressen
    // does. For parameters it skips the first entry of get_params, which is the main value, and
    // lower-cases the names.
    test::Prozess python({"/usr/bin/python3", "-c", R"(
import json, sys
from email.header import decode_header, make_header
from email.message import Message
from email.utils import collapse_rfc2231_value, getaddresses
def text(wert):
    return str(make_header(decode_header(wert)))
ergebnisse = []
for art, wert in json.load(sys.stdin):
    if art == 'wort':
        ergebnisse.append(text(wert))
    elif art == 'adressen':
        ergebnisse.append([[text(n), a] for n, a in getaddresses([wert]) if n or a])
    else:
        m = Message()
        m['Content-Type'] = wert
        ergebnisse.append({k.lower(): collapse_rfc2231_value(v) for k, v in m.get_params()[1:]})
print(json.dumps(ergebnisse))
)"},
                         {}, eingabe.dump());
    // The whole standard output is parsed as one JSON array. The size check stops the test before
    // the index loop could read past the table.
    const auto orakel = nlohmann::json::parse(python.restlicheAusgabe());
    ASSERT_EQ(python.warte(), 0);
    ASSERT_EQ(orakel.size(), std::size(faelle));
    for (std::size_t i = 0; i < orakel.size(); ++i) {
        const auto& [art, wert] = faelle[i];
        SCOPED_TRACE(std::string(art) + ": " + std::string(wert));
        if (art == "wort") {
            EXPECT_EQ(wortDekodieren(wert), orakel[i].get<std::string>());
        } else if (art == "adressen") {
            std::vector<Adresse> erwartet;
            // Python gives each address as a two-element array of name and address, rebuilt here
            // into Adresse values.
            for (const auto& paar : orakel[i])
                erwartet.push_back({paar[0].get<std::string>(), paar[1].get<std::string>()});
            EXPECT_EQ(adressen(wert), erwartet);
        } else {
            // The JSON object converts directly into the std::map that Parameter names.
            EXPECT_EQ(parameter(wert), orakel[i].get<Parameter>());
        }
    }
}

}  // namespace
}  // namespace nevlo::mime

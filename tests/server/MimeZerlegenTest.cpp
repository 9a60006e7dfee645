/*
 * Tests zerlegen, which splits a raw message into body text, HTML, the data of non-text parts,
 * their attachment entries and a map from Content-ID to part number. It also tests ohneAnhang,
 * which rebuilds a message with one part swapped for a short plain-text note. Messages are written
 * with LF and run through crlf where the CRLF form matters. The ohneAnhang tests re-parse their
 * output with zerlegen, so both must agree on part numbers. A last test covers the lenient
 * quoted-printable decoder.
 */
#include "Mime.h"
#include "grundlagen/Fehler.h"
#include "grundlagen/Text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace nevlo::mime {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Messages are written with LF here for reading; mail on the wire has CRLF.
std::string crlf(std::string_view text) {
    // Expects LF-only input: "a\nb" becomes "a\r\nb", but a CR already present would give
    // "\r\r\n".
    std::string ergebnis;
    for (const char zeichen : text) {
        if (zeichen == '\n') ergebnis += '\r';
        ergebnis += zeichen;
    }
    return ergebnis;
}

// Lists attachment names in order, so ElementsAre can check names and order in one step.
std::vector<std::string> namen(const Zerlegt& zerlegt) {
    std::vector<std::string> liste;
    for (const Anhang& anhang : zerlegt.anhaenge)
        liste.push_back(anhang.name);
    return liste;
}

// The inner boundary "aussen-innen" begins with the outer one, so "--aussen-innen" must not end an
// outer part. The preamble and epilog must not reach the text, and the PDF's name has no extension
// yet.
constexpr std::string_view alternativeInMixed = R"(From: a@b.de
Subject: Bericht
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="aussen"

This is a multi-part message in MIME format.
--aussen
Content-Type: multipart/alternative; boundary="aussen-innen"

--aussen-innen
Content-Type: text/plain; charset=utf-8

Erster Text
--aussen-innen
Content-Type: text/html; charset=utf-8

<p>Erstes HTML</p>
--aussen-innen--

--aussen
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: quoted-printable

Gr=FC=DFe, mit weichem =
Umbruch
--aussen
Content-Type: application/pdf; name="Rechnung"
Content-Transfer-Encoding: base64

JVBERi0xLjQK
--aussen--
Epilog, nicht anzeigen
)";

TEST(Zerlegen, AlternativeInMixedGibtTextHtmlUndTeile) {
    // Both the LF and the CRLF form must give identical results.
    for (const std::string& roh : {std::string(alternativeInMixed), crlf(alternativeInMixed)}) {
        const Zerlegt zerlegt = zerlegen(roh);
        const std::string nl = roh.find('\r') == std::string::npos ? "\n" : "\r\n";
        // The plain branch of the alternative and the quoted-printable part are joined with one
        // blank line. The soft break is removed and the Latin-1 bytes are converted.
        EXPECT_EQ(zerlegt.text, "Erster Text\n\nGrüße, mit weichem Umbruch");
        EXPECT_EQ(zerlegt.html, "<p>Erstes HTML</p>");
        ASSERT_EQ(zerlegt.teile.size(), 1u);
        EXPECT_EQ(zerlegt.teile[0].typ, "application/pdf");
        EXPECT_EQ(zerlegt.teile[0].daten, "%PDF-1.4\n");
        ASSERT_EQ(zerlegt.anhaenge.size(), 1u);
        const Anhang& pdf = zerlegt.anhaenge[0];
        // Non-text parts are numbered from 0, and the size is that of the decoded data, here the 9
        // bytes of "%PDF-1.4\n".
        EXPECT_EQ(pdf.nr, 0u);
        EXPECT_EQ(pdf.name, "Rechnung.pdf");
        EXPECT_EQ(pdf.groesse, 9u);
        EXPECT_FALSE(pdf.eingebettet);
    }
}

// The cases fix how a name is chosen. Content-Disposition's filename comes before Content-Type's
// name, and encoded words are decoded even inside quotes. An extension from the type is added
// unless the name already has one: ".2024" and ".1234567" count, "v1.0 final" does not. Without a
// name, "Anhang-N" is used, where N is the part number plus one.
TEST(Zerlegen, NamenUndNummern) {
    struct Fall {
        std::string_view kopf;
        std::string_view erwartet;
    };
    const Fall faelle[] = {
        {"Content-Type: application/pdf", "Anhang-1.pdf"},
        {"Content-Type: application/x-unbekannt", "Anhang-1.bin"},
        {"Content-Type: application/pdf; name=Rechnung", "Rechnung.pdf"},
        {"Content-Type: application/pdf; name=Rechnung.2024", "Rechnung.2024"},
        {"Content-Type: application/pdf; name=\"Bericht v1.0 final\"", "Bericht v1.0 final.pdf"},
        {"Content-Type: application/octet-stream; name=\"daten.1234567\"", "daten.1234567"},
        {"Content-Type: application/pdf\nContent-Disposition: attachment;\n"
         " filename*0*=utf-8''%E2%82%AC;\n filename*1=\".pdf\"",
         "€.pdf"},
        {"Content-Type: application/pdf; name=\"name.pdf\"\n"
         "Content-Disposition: attachment; filename=\"=?utf-8?Q?K=C3=A4se?=.pdf\"",
         "Käse.pdf"},
        {"Content-Type: message/rfc822", "Weitergeleitete Nachricht.eml"},
        {"Content-Type: message/rfc822\nContent-Disposition: attachment", "Anhang-1.eml"},
        {"Content-Type: text/plain; charset=utf-8\nContent-Disposition: attachment",
         "Anhang-1.txt"},
        {"Content-Type: text/html; name=seite", "seite.html"},
        {"Content-Type: multipart/mixed", "Anhang-1.bin"},
    };
    for (const Fall& fall : faelle) {
        // Each header is wrapped in a one-part multipart/mixed whose body "Daten" must become
        // exactly one attachment and no text, even for text/plain marked as an attachment.
        const std::string roh = "Content-Type: multipart/mixed; boundary=g\n\n--g\n" +
                                std::string(fall.kopf) + "\n\nDaten\n--g--\n";
        const Zerlegt zerlegt = zerlegen(roh);
        EXPECT_THAT(namen(zerlegt), ElementsAre(std::string(fall.erwartet))) << fall.kopf;
        EXPECT_EQ(zerlegt.text, "") << fall.kopf;
    }
}

// The leading text/plain part is body text and takes no number, so gif, notiz.txt and zip are
// numbered 1 to 3 across both levels; the named text part is an attachment.
TEST(Zerlegen, TeileWerdenUeberDenGanzenBaumGezaehlt) {
    const std::string roh = crlf(R"(Content-Type: multipart/mixed; boundary=a

--a
Content-Type: text/plain

Text zählt nicht
--a
Content-Type: multipart/mixed; boundary=b

--b
Content-Type: image/gif

G
--b
Content-Type: text/plain; name=notiz.txt

benannt: ein Teil
--b--
--a
Content-Type: application/zip

Z
--a--
)");
    const Zerlegt zerlegt = zerlegen(roh);
    EXPECT_EQ(zerlegt.text, "Text zählt nicht");
    EXPECT_THAT(namen(zerlegt), ElementsAre("Anhang-1.gif", "notiz.txt", "Anhang-3.zip"));
    ASSERT_EQ(zerlegt.teile.size(), 3u);
    EXPECT_EQ(zerlegt.teile[1].daten, "benannt: ein Teil");
}

TEST(Zerlegen, EingebetteteBilder) {
    // The picture is made large enough that it is not put into the HTML; the expected HTML keeps
    // its "cid:" reference.
    const std::string grossesBild(3'000'001, 'x');
    const std::string roh = crlf(R"(Content-Type: multipart/related; boundary=r

--r
Content-Type: text/html

<img src="CID:Bild1"><img src='cid:bild10'><img src="cid:logo"><img src="cid:gross">
--r
Content-Type: image/png
Content-ID: <bild1>

EINS
--r
Content-Type: image/png
Content-ID: <Bild10>

ZEHN
--r
Content-Type: image/png; name=logo.png
Content-ID: <logo>

LOGO
--r
Content-Type: image/png
Content-ID: <ungenutzt>

UNGENUTZT
--r
Content-Type: image/png
Content-ID: <gross>
Content-Transfer-Encoding: base64

)") + base64(grossesBild) + "\r\n--r--\r\n";
    const Zerlegt zerlegt = zerlegen(roh);
    // References match Content-IDs regardless of case, so "CID:Bild1" finds "<bild1>" but not
    // "<Bild10>". Each becomes a data: URL with the part's type and keeps its quote style.
    EXPECT_EQ(zerlegt.html, "<img src=\"data:image/png;base64," + base64("EINS") +
                                "\"><img src='data:image/png;base64," + base64("ZEHN") +
                                "'><img src=\"data:image/png;base64," + base64("LOGO") +
                                "\"><img src=\"cid:gross\">");
    // Keys keep the Content-ID's case as sent and sort bytewise, so "Bild10" precedes "bild1"; the
    // unused picture is recorded too, with part number 3.
    EXPECT_THAT(zerlegt.eingebettet, ElementsAre(std::pair("Bild10"s, 1u), std::pair("bild1"s, 0u),
                                                 std::pair("gross"s, 4u), std::pair("logo"s, 2u),
                                                 std::pair("ungenutzt"s, 3u)));
    // The named picture stays downloadable; an unnamed one the HTML does not show would be lost
    // otherwise.
    // The named picture stays downloadable; an unnamed one the HTML does not show, or one too
    // large to put in, would be lost otherwise.
    EXPECT_THAT(namen(zerlegt), ElementsAre("logo.png", "Anhang-4.png", "Anhang-5.png"));
    // The named logo and the oversized picture are marked embedded; the unused unnamed picture is
    // not.
    EXPECT_TRUE(zerlegt.anhaenge[0].eingebettet);
    EXPECT_FALSE(zerlegt.anhaenge[1].eingebettet);
    EXPECT_TRUE(zerlegt.anhaenge[2].eingebettet);
}

// Two parts share the Content-ID "logo". The HTML gets the later one, "NEU", and the earlier one,
// part 0, stays reachable as Anhang-1.png.
TEST(Zerlegen, ZweiBilderMitEinerInhaltsId) {
    const Zerlegt zerlegt = zerlegen(crlf(R"(Content-Type: multipart/related; boundary=r

--r
Content-Type: text/html

<img src="cid:logo">
--r
Content-Type: image/png
Content-ID: <logo>

ALT
--r
Content-Type: image/png
Content-ID: <logo>

NEU
--r--
)"));
    EXPECT_EQ(zerlegt.html, "<img src=\"data:image/png;base64," + base64("NEU") + "\">");
    EXPECT_THAT(namen(zerlegt), ElementsAre("Anhang-1.png"));
}

// Within an alternative, one branch supplies the text and one the HTML, and a part with no header
// counts as text/plain. HTML parts from one branch are joined with no separator. Once the outer
// alternative has its HTML, the inner one adds only its text.
TEST(Zerlegen, AlternativeNimmtProAlternativeEinenZweig) {
    struct Fall {
        const char* name;
        std::string_view roh;
        std::string_view text;
        std::string_view html;
    };
    const Fall faelle[] = {
        {"Listenhinweis vor der Alternative",
         "Content-Type: multipart/mixed; boundary=m\n\n--m\n\nHinweis der Liste\n--m\n"
         "Content-Type: multipart/alternative; boundary=a\n\n--a\n\nNachricht\n--a\n"
         "Content-Type: text/html\n\n<p>Nachricht</p>\n--a--\n--m--\n",
         "Hinweis der Liste\n\nNachricht", "<p>Nachricht</p>"},
        {"HTML um einen Anhang herum",
         "Content-Type: multipart/alternative; boundary=a\n\n--a\n\nText\n--a\n"
         "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/html\n\n<p>vor"
         "</p>\n--m\nContent-Type: application/pdf\n\nPDF\n--m\nContent-Type: text/html\n\n"
         "<p>nach</p>\n--m--\n--a--\n",
         "Text", "<p>vor</p><p>nach</p>"},
        {"verschachtelte Alternativen",
         "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/html\n\n"
         "<p>eins</p>\n--a\nContent-Type: multipart/alternative; boundary=b\n\n--b\n"
         "Content-Type: text/html\n\n<p>zwei</p>\n--b\n\nText zwei\n--b--\n--a--\n",
         "Text zwei", "<p>eins</p>"},
    };
    for (const Fall& fall : faelle) {
        const Zerlegt zerlegt = zerlegen(fall.roh);
        EXPECT_EQ(zerlegt.text, fall.text) << fall.name;
        EXPECT_EQ(zerlegt.html, fall.html) << fall.name;
    }
}

// With no HTML to show it, an inline picture with a Content-ID is still listed as an attachment,
// and its Content-ID is still recorded.
TEST(Zerlegen, UnbenanntesBildOhneHtmlBleibtErreichbar) {
    const Zerlegt zerlegt = zerlegen(crlf(R"(Content-Type: multipart/mixed; boundary=m

--m
Content-Type: text/plain

Siehe Bild
--m
Content-Type: image/jpeg
Content-ID: <foto@handy>
Content-Disposition: inline

JPEG
--m--
)"));
    EXPECT_THAT(namen(zerlegt), ElementsAre("Anhang-1.jpg"));
    EXPECT_EQ(zerlegt.eingebettet.at("foto@handy"), 0u);
}

// Boundaries count only as whole lines, and trailing blanks after "--=_teil" are still accepted.
TEST(Zerlegen, GrenzenNurAlsGanzeZeilen) {
    // The inner boundary begins with the outer one, and a body line mentions it mid-line.
    const std::string roh = crlf(R"(Content-Type: multipart/mixed; boundary="=_teil"

--=_teil
Content-Type: multipart/alternative; boundary="=_teil_2"

--=_teil_2
Content-Type: text/plain

Zeile mit --=_teil mittendrin
--=_teil_2
Content-Type: text/html

<b>fett</b>
--=_teil_2--
--=_teil   
Content-Type: application/pdf

PDF
--=_teil--
)");
    const Zerlegt zerlegt = zerlegen(roh);
    EXPECT_EQ(zerlegt.text, "Zeile mit --=_teil mittendrin");
    EXPECT_EQ(zerlegt.html, "<b>fett</b>");
    EXPECT_THAT(namen(zerlegt), ElementsAre("Anhang-1.pdf"));
}

// A message with no empty line after the header has no body, and a missing Content-Type means
// plain text. An unknown charset falls back, so the Latin-1 bytes give "Grüß", and a UTF-8 BOM is
// dropped. A missing closing boundary keeps the last part, and whitespace-only parts vanish. A
// multipart without a usable boundary becomes one .bin part. Invalid base64 characters are
// skipped, and nothing after the closing boundary is read.
TEST(Zerlegen, KaputteUndUngewoehnlicheNachrichten) {
    struct Fall {
        const char* name;
        std::string roh;
        std::string text;
        std::vector<std::string> anhaenge;
    };
    const std::vector<Fall> faelle = {
        {"nur Kopf, keine Leerzeile", "Subject: x\nContent-Type: text/plain\n", "", {}},
        {"ohne Content-Type", "Subject: x\n\nHallo", "Hallo", {}},
        {"unbekannter Zeichensatz",
         "Content-Type: text/plain; charset=x-erfunden\n\nGr\xFC\xDF",
         "Grüß",
         {}},
        {"UTF-8 mit BOM",
         "Content-Type: text/plain; charset=utf-8\n\n\xEF\xBB\xBFHallo",
         "Hallo",
         {}},
        {"fehlende Schlussgrenze",
         "Content-Type: multipart/mixed; boundary=g\n\n--g\n\nohne Kopf\n--g\n"
         "Content-Type: image/png\n\nPNG\n",
         "ohne Kopf",
         {"Anhang-1.png"}},
        {"Teile aus Leerraum fallen weg",
         "Content-Type: multipart/mixed; boundary=g\n\n--g\n \n--g\nContent-Type: text/plain\n\nA\n"
         "--g--\n",
         "A",
         {}},
        {"Behaelter ohne boundary ist ein Teil",
         "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nA\n--x--\n",
         "",
         {"Anhang-1.bin"}},
        {"Behaelter ohne eine Grenzzeile ist ein Teil",
         "Content-Type: multipart/mixed; boundary=fehlt\n\nnur Text\n",
         "",
         {"Anhang-1.bin"}},
        {"kaputtes base64",
         "Content-Type: text/plain\nContent-Transfer-Encoding: BASE64\n\nSGFs!!bG8g\nV2Vs dA==",
         "Hallo Welt",
         {}},
        {"Schluss nach Epilog",
         "Content-Type: multipart/mixed; boundary=g\n\n--g\n\nA\n--g--\n--g\n\nB\n",
         "A",
         {}},
    };
    for (const Fall& fall : faelle) {
        const Zerlegt zerlegt = zerlegen(fall.roh);
        EXPECT_EQ(zerlegt.text, fall.text) << fall.name;
        EXPECT_EQ(namen(zerlegt), fall.anhaenge) << fall.name;
    }
}

// Builds 20,000 nested multipart levels, each opened by the previous level's boundary line.
// Parsing must finish and yield one part and no text, and ohneAnhang must handle the same input
// without throwing.
TEST(Zerlegen, TiefeVerschachtelungBleibtEndlich) {
    std::string roh;
    for (int i = 0; i < 20'000; ++i) {
        const std::string grenze = "g" + std::to_string(i);
        roh += "Content-Type: multipart/mixed; boundary=" + grenze + "\n\n--" + grenze + "\n";
    }
    roh += "Content-Type: text/plain\n\nganz innen\n";
    const Zerlegt zerlegt = zerlegen(roh);
    EXPECT_EQ(zerlegt.text, "");
    EXPECT_EQ(zerlegt.teile.size(), 1u);
    EXPECT_NO_THROW(ohneAnhang(roh, 0));
}

// The parts of the rebuilt message after removing part `nr` are the old ones, except that one.
TEST(OhneAnhang, ErsetztGenauDenTeilMitDerNummerAusZerlegen) {
    const std::string roh = crlf(alternativeInMixed);
    // The returned name is the part's own name, "Rechnung", without the extension zerlegen adds.
    const OhneAnhang ergebnis = ohneAnhang(roh, 0);
    EXPECT_EQ(ergebnis.name, "Rechnung");
    const Zerlegt vorher = zerlegen(roh);
    const Zerlegt nachher = zerlegen(ergebnis.nachricht);
    // Removing the PDF leaves text and HTML unchanged; the note takes its place under the old name
    // plus ".entfernt.txt".
    EXPECT_EQ(nachher.text, vorher.text);
    EXPECT_EQ(nachher.html, vorher.html);
    EXPECT_THAT(namen(nachher), ElementsAre("Rechnung.entfernt.txt"));
    EXPECT_EQ(nachher.teile[0].daten, "Der Anhang „Rechnung“ wurde mit Nevlo Mail entfernt.\r\n");
    // The rebuilt message drops the preamble, so the first boundary directly follows the header's
    // empty line.
    EXPECT_THAT(ergebnis.nachricht, HasSubstr("\r\n\r\n--aussen\r\nContent-Type: multipart/"
                                              "alternative; boundary=\"aussen-innen\"\r\n"));
    EXPECT_THAT(ergebnis.nachricht, Not(HasSubstr("Epilog")));
    EXPECT_THAT(ergebnis.nachricht, Not(HasSubstr("multi-part message")));
    EXPECT_TRUE(ergebnis.nachricht.starts_with("From: a@b.de\r\nSubject: Bericht\r\n"));
    EXPECT_TRUE(ergebnis.nachricht.ends_with("\r\n--aussen--\r\n"));
    // Every line end stays CRLF.
    for (std::size_t i = ergebnis.nachricht.find('\n'); i != std::string::npos;
         i = ergebnis.nachricht.find('\n', i + 1))
        ASSERT_EQ(ergebnis.nachricht[i - 1], '\r') << i;

    // The catch block checks the message and rethrows so that EXPECT_THROW still sees the
    // BenutzerFehler; number 1 does not exist, because this message has only one non-text part.
    EXPECT_THROW(
        {
            try {
                ohneAnhang(roh, 1);
            } catch (const BenutzerFehler& fehler) {
                EXPECT_STREQ(fehler.what(), "Anhang nicht gefunden");
                throw;
            }
        },
        BenutzerFehler);
}

// For a single-part message the header stays, except that the folded Content-Type and the transfer
// and disposition fields are replaced by new ones in the order shown.
TEST(OhneAnhang, NachrichtAusEinemTeilBehaeltIhrenKopf) {
    const std::string roh = crlf(R"(From: Anna <anna@example.org>
To: bert@example.org
Subject: Scan
Date: Tue, 15 Dec 2026 10:00:00 +0100
Message-ID: <scan-1@example.org>
MIME-Version: 1.0
Content-Type: application/pdf;
 name="Scan 01.pdf"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="Scan 01.pdf"

JVBERi0xLjQK
)");
    const OhneAnhang ergebnis = ohneAnhang(roh, 0);
    EXPECT_EQ(ergebnis.name, "Scan 01.pdf");
    EXPECT_EQ(ergebnis.nachricht, crlf(R"(From: Anna <anna@example.org>
To: bert@example.org
Subject: Scan
Date: Tue, 15 Dec 2026 10:00:00 +0100
Message-ID: <scan-1@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Disposition: attachment; filename="Scan 01.pdf.entfernt.txt"
Content-Transfer-Encoding: 8bit

Der Anhang „Scan 01.pdf“ wurde mit Nevlo Mail entfernt.
)"));
}

// The encoded name decodes to CR, LF, a boundary line, a header and a quote. The returned name
// loses CR and LF, and the header copy also loses the quote, so the filename stays one quoted
// value. Re-parsing finds one part and no HTML.
TEST(OhneAnhang, DateinameBringtKeineZeilenInDenKopf) {
    const std::string roh =
        "Content-Type: multipart/mixed; boundary=g\n\n--g\nContent-Type: application/pdf; "
        "name=\"=?utf-8?Q?a=0D=0A--g=0D=0AContent-Type:_text/html=0D=0A=0D=0A\\\"x?=\"\n\nPDF\n"
        "--g--\n";
    const OhneAnhang ergebnis = ohneAnhang(roh, 0);
    EXPECT_EQ(ergebnis.name, "a--gContent-Type: text/html\"x");
    EXPECT_THAT(ergebnis.nachricht,
                HasSubstr("\nContent-Disposition: attachment; filename=\"a--gContent-Type: "
                          "text/htmlx.entfernt.txt\"\n"));
    const Zerlegt nachher = zerlegen(ergebnis.nachricht);
    EXPECT_EQ(nachher.teile.size(), 1u);
    EXPECT_EQ(nachher.html, "");
}

TEST(OhneAnhang, NamenOhneDateinamen) {
    const std::string roh =
        "Content-Type: multipart/mixed; boundary=g\n\n--g\nContent-Type: "
        "image/png\n\nPNG\n--g\nContent-Type: message/rfc822\n\nSubject: "
        "alt\n\nText\n--g--\n";
    // Without a filename, ohneAnhang gives "Anhang-N" without an extension, unlike zerlegen, while
    // a forwarded message gets "Weitergeleitete Nachricht.eml".
    EXPECT_EQ(ohneAnhang(roh, 0).name, "Anhang-1");
    EXPECT_EQ(ohneAnhang(roh, 1).name, "Weitergeleitete Nachricht.eml");
}

// qpDekodieren accepts lower-case hex and soft breaks ending in CRLF or LF, even with blanks
// before the line end. It keeps an invalid or cut-off escape as written and drops a lone "=" at
// the end.
TEST(QuotedPrintable, DekodiertNachsichtig) {
    struct Fall {
        std::string_view kodiert;
        std::string_view erwartet;
    };
    const Fall faelle[] = {
        {"Gr=FC=df", "Gr\xFC\xDF"},
        {"weich=\r\nweiter", "weichweiter"},
        {"weich=\nweiter", "weichweiter"},
        {"weich= \t\r\nweiter", "weichweiter"},
        {"a=3", "a=3"},
        {"a=XYb", "a=XYb"},
        {"a = b", "a = b"},
        {"ende=", "ende"},
    };
    for (const Fall& fall : faelle)
        EXPECT_EQ(qpDekodieren(fall.kodiert), fall.erwartet) << fall.kodiert;
}

}  // namespace
}  // namespace nevlo::mime

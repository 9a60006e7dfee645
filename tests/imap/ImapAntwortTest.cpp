/*
 * Tests the IMAP reader from raw text to structured results. werteLesen splits text into typed
 * values. antwortLesen classifies a line as tagged, untagged or continuation, with status,
 * response code and text. literalAnkuendigung finds a literal announced at the end of a line
 * piece. The readers for FETCH, LIST, STATUS, QUOTA, SEARCH, ESEARCH and for the codes take the
 * result of antwortLesen. Values are turned into a short text form, so one string comparison
 * checks kinds, nesting and bytes at once. Unreadable input must throw ImapFehler with one fixed
 * message.
 */
#include "ImapAntwort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "grundlagen/Fehler.h"

namespace nevlo::imap {

// Lets gtest print a UidBereich as "von:bis" in failure messages. It sits in nevlo::imap so that
// argument-dependent lookup finds it.
inline void PrintTo(const UidBereich& bereich, std::ostream* aus) {
    *aus << bereich.von << ":" << bereich.bis;
}

namespace {

using namespace std::literals;
using testing::ElementsAre;
using testing::Optional;

// "{n}" CRLF and the bytes, as the reader joins a literal into its line.
std::string literal(std::string_view bytes) {
    // The count is in bytes, so literal("a\r\nb") gives "{4}\r\na\r\nb".
    return "{" + std::to_string(bytes.size()) + "}\r\n" + std::string(bytes);
}

// The values in a short notation: #12 number, 'x' quoted string, {x} literal, NIL, (…) list,
// NAME[section]<origin>, anything else an atom.
std::string darstellung(const std::vector<Wert>& werte);

// Atoms leave the switch and get their optional section and origin appended. An atom BODY with
// section HEADER and origin 0 becomes "BODY[HEADER]<0>". A literal shows its bytes in braces, not
// its length, so "{abc}" is the literal abc.
std::string darstellung(const Wert& wert) {
    switch (wert.art) {
        case Wertart::zahl:
            return "#" + wert.text;
        case Wertart::text:
            return "'" + wert.text + "'";
        case Wertart::literal:
            return "{" + wert.text + "}";
        case Wertart::nil:
            return "NIL";
        case Wertart::liste:
            return "(" + darstellung(wert.liste) + ")";
        case Wertart::atom:
            break;
    }
    std::string text = wert.text;
    if (wert.abschnitt) text += "[" + *wert.abschnitt + "]";
    if (wert.ursprung) text += "<" + std::to_string(*wert.ursprung) + ">";
    return text;
}

// Joins values with single blanks, so the source's tabs and repeated blanks do not appear in the
// result.
std::string darstellung(const std::vector<Wert>& werte) {
    std::string text;
    for (const auto& wert : werte) {
        if (!text.empty()) text += ' ';
        text += darstellung(wert);
    }
    return text;
}

// True only if the call throws ImapFehler with exactly that message, and false if it does not
// throw. Other exception types pass through and fail the test. The sv literal makes this a content
// comparison, not a pointer comparison with what().
bool unverstaendlich(auto&& aufruf) {
    try {
        aufruf();
    } catch (const ImapFehler& fehler) {
        return fehler.what() == "Unverständliche Antwort des Mailservers"sv;
    }
    return false;
}

// The literal cases put ")", CRLF and "{3}" inside the counted bytes, so the reader must take the
// bytes by count and not scan them. The s and sv suffixes keep the NUL in the Literal8 case. The
// largest uint64 is still a number, one more stays an atom, and a quote right after an atom starts
// a new value.
TEST(ImapWerte, ZerlegtAlleFormen) {
    struct Fall {
        const char* name;
        std::string text;
        std::string_view erwartet;
    };
    const Fall faelle[] = {
        {"Atome und Zahlen", "UID 5 FLAGS (\\Seen \\Answered)", "UID #5 FLAGS (\\Seen \\Answered)"},
        {"Quote mit Escapes", R"("a\"b\\c" "x y" "")", "'a\"b\\c' 'x y' ''"},
        {"Literal mit Klammer und CRLF", literal("a)\r\n(b {3}") + " rest", "{a)\r\n(b {3}} rest"},
        {"leeres Literal", literal(""), "{}"},
        {"nicht synchronisierendes Literal", "{3+}\r\nabc", "{abc}"},
        {"Literal8", "~{3}\r\na\0c"s, "{a\0c}"sv},
        {"Literal nach blossem LF", "{2}\nab", "{ab}"},
        {"NIL in jeder Schreibweise", "NIL nil Nil", "NIL NIL NIL"},
        {"verschachtelt", "((a (b)) () c)", "((a (b)) () c)"},
        {"Abschnitt mit Literal", "BODY[HEADER.FIELDS (FROM TO)] " + literal("abc"),
         "BODY[HEADER.FIELDS (FROM TO)] {abc}"},
        {"Abschnitt mit Ursprung", "BODY[]<0> \"x\"", "BODY[]<0> 'x'"},
        {"Abschnitt klein, Klammer in Quotes", R"(body.peek[HEADER.FIELDS ("X-]" FROM)] NIL)",
         "body.peek[HEADER.FIELDS (\"X-]\" FROM)] NIL"},
        {"BINARY mit Ursprung", "BINARY[1]<5> x", "BINARY[1]<5> x"},
        {"Klammern in Ordnernamen", "[Gmail]/Sent x]y a[1]", "[Gmail]/Sent x]y a[1]"},
        {"Flaggen", "(\\* $Etikett \\Seen)", "(\\* $Etikett \\Seen)"},
        {"groesste Zahl", "18446744073709551615", "#18446744073709551615"},
        {"zu grosse Zahl bleibt Atom", "18446744073709551616", "18446744073709551616"},
        {"8 Bit", "Entwürfe \"Grüße\"", "Entwürfe 'Grüße'"},
        {"Blanks und Tabs", "  a \t b  ", "a b"},
        {"Quote direkt nach Atom", "a\"b\"c", "a 'b' c"},
        {"leer", "", ""},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // SCOPED_TRACE adds the case name to any failure inside this iteration.
        EXPECT_EQ(darstellung(werteLesen(fall.text)), fall.erwartet);
    }
}

// The inputs cover unbalanced parentheses and an unterminated quote. They also cover a CRLF inside
// a quote, a literal with fewer bytes than announced, a count not followed by CRLF, and a
// non-digit count. The rest are an unclosed section, a malformed origin, a control byte in an atom
// and 101 levels of nesting. "a\x01" "b" is split because a hex escape would also consume the hex
// digit b.
TEST(ImapWerte, UnlesbaresIstEinFehler) {
    const std::string faelle[] = {
        "(a",
        "a)",
        "(a))",
        "\"abc",
        "\"abc\\",
        "\"a\r\nb\"",
        "{5}\r\nabc",
        "{5}abcde",
        "{x}\r\n",
        "{3",
        "BODY[HEADER",
        "BODY[HEADER\r\n]",
        "BODY[]<x>",
        "BODY[]<5",
        "a\x01"
        "b",
        std::string(101, '(') + std::string(101, ')'),
    };
    for (const auto& text : faelle) {
        SCOPED_TRACE(text);
        // werteLesen runs inside the lambda, so unverstaendlich catches what it throws.
        EXPECT_TRUE(unverstaendlich([&] { werteLesen(text); }));
    }
    // Nesting up to the limit is fine.
    EXPECT_NO_THROW(werteLesen(std::string(100, '(') + std::string(100, ')')));
}

// rest is everything after the status word; text is rest without the response code. The status
// word is read without regard to case. The code name is uppercased ("read-write" becomes
// "READ-WRITE"), while rest keeps the original. An unknown word such as WHAT gives Status::keiner
// and leaves it in rest. A bracket that never closes is plain text. Any line not starting with "*"
// or "+", even "" or "garbage", is tagged.
TEST(ImapAntwort, KlassifiziertZeilen) {
    struct Fall {
        std::string zeile;
        Antwortart art;
        std::string_view tag;
        Status status;
        std::string_view code;
        std::string_view argumente;
        std::string_view text;
        std::string_view rest;
    };
    // Short names keep the table rows readable.
    const auto m = Antwortart::markiert;
    const auto u = Antwortart::unmarkiert;
    const Fall faelle[] = {
        {"G0001 OK [APPENDUID 38505 3955] APPEND completed", m, "G0001", Status::ok, "APPENDUID",
         "38505 3955", "APPEND completed", "[APPENDUID 38505 3955] APPEND completed"},
        {"G0001 ok done", m, "G0001", Status::ok, "", "", "done", "done"},
        {"G0002 NO [AUTHENTICATIONFAILED] Authentication failed.", m, "G0002", Status::no,
         "AUTHENTICATIONFAILED", "", "Authentication failed.",
         "[AUTHENTICATIONFAILED] Authentication failed."},
        {"G0003 BAD  Error in IMAP command", m, "G0003", Status::bad, "", "",
         "Error in IMAP command", "Error in IMAP command"},
        {"G0004 WHAT now", m, "G0004", Status::keiner, "", "", "", "WHAT now"},
        {"garbage", m, "garbage", Status::keiner, "", "", "", ""},
        {"", m, "", Status::keiner, "", "", "", ""},
        {"* OK [UIDVALIDITY 3857529045] UIDs valid", u, "*", Status::ok, "UIDVALIDITY",
         "3857529045", "UIDs valid", "[UIDVALIDITY 3857529045] UIDs valid"},
        {"* OK [read-write]", u, "*", Status::ok, "READ-WRITE", "", "", "[read-write]"},
        {"* OK", u, "*", Status::ok, "", "", "", ""},
        {"* OK [offen ohne Ende", u, "*", Status::ok, "", "", "[offen ohne Ende",
         "[offen ohne Ende"},
        {"* BYE Logging out", u, "*", Status::bye, "", "", "Logging out", "Logging out"},
        {"* PREAUTH [CAPABILITY IMAP4rev1 X] Logged in", u, "*", Status::preauth, "CAPABILITY",
         "IMAP4rev1 X", "Logged in", "[CAPABILITY IMAP4rev1 X] Logged in"},
        {"* NO [ALERT] Mailbox is at 95% of quota", u, "*", Status::no, "ALERT", "",
         "Mailbox is at 95% of quota", "[ALERT] Mailbox is at 95% of quota"},
        {"* NO [WEBALERT https://accounts.example/x?y=z] Web login required", u, "*", Status::no,
         "WEBALERT", "https://accounts.example/x?y=z", "Web login required",
         "[WEBALERT https://accounts.example/x?y=z] Web login required"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.zeile);
        const auto antwort = antwortLesen(fall.zeile);
        EXPECT_EQ(antwort.art, fall.art);
        EXPECT_EQ(antwort.tag, fall.tag);
        EXPECT_EQ(antwort.status, fall.status);
        EXPECT_EQ(antwort.code.name, fall.code);
        EXPECT_EQ(antwort.code.argumente, fall.argumente);
        EXPECT_EQ(antwort.text, fall.text);
        EXPECT_EQ(antwort.rest, fall.rest);
        EXPECT_EQ(antwort.wort, "");
    }
}

// For untagged data lines, nummer is the optional leading number and wort is uppercased. daten is
// the remainder, with literals kept in their wire form, count and CRLF included. A bare "+" is a
// continuation with empty text.
TEST(ImapAntwort, DatenzeilenUndFortsetzung) {
    const auto fetch = antwortLesen("* 12 FETCH (UID 5)");
    EXPECT_EQ(fetch.art, Antwortart::unmarkiert);
    EXPECT_EQ(fetch.status, Status::keiner);
    EXPECT_EQ(fetch.nummer, 12u);
    EXPECT_EQ(fetch.wort, "FETCH");
    EXPECT_EQ(fetch.daten, "(UID 5)");

    const auto exists = antwortLesen("* 3 exists");
    EXPECT_EQ(exists.nummer, 3u);
    EXPECT_EQ(exists.wort, "EXISTS");
    EXPECT_EQ(exists.daten, "");

    const auto liste = antwortLesen("* list () \"/\" " + literal("a\r\nb"));
    EXPECT_EQ(liste.nummer, std::nullopt);
    EXPECT_EQ(liste.wort, "LIST");
    EXPECT_EQ(liste.daten, "() \"/\" {4}\r\na\r\nb");

    const auto weiter = antwortLesen("+ Ready for literal");
    EXPECT_EQ(weiter.art, Antwortart::fortsetzung);
    EXPECT_EQ(weiter.text, "Ready for literal");
    EXPECT_EQ(antwortLesen("+").art, Antwortart::fortsetzung);
    EXPECT_EQ(antwortLesen("+").text, "");
}

// A piece announces a literal only if it ends in "{digits}" or "{digits+}", with an optional "~"
// for a binary literal. "+" sets nichtSynchronisierend. On the first line of a response, tagged
// status lines, untagged NO and BYE, and continuations announce none. A piece after a literal is
// never read as a status. Trailing blanks, an empty or non-digit count, an inner blank and a count
// beyond uint64 all give nullopt.
TEST(ImapAntwort, LiteralAnkuendigungAmZeilenende) {
    struct Fall {
        std::string_view stueck;
        bool ersteZeile;
        std::optional<std::uint64_t> laenge;
        bool nichtSynchron;
    };
    const Fall faelle[] = {
        {"* 1 FETCH (BODY[] {123}", true, 123, false},
        {"* 1 FETCH (BODY[] {123+}", true, 123, true},
        {"* 1 FETCH (BINARY[] ~{7}", true, 7, false},
        {"* LIST () \"/\" {0}", true, 0, false},
        {" {5}", false, 5, false},
        {"", false, std::nullopt, false},
        // After a literal the rest of the line is no status, however it starts.
        {" OK {5}", false, 5, false},
        {"G0001 OK done {5}", true, std::nullopt, false},
        {"* NO too big {5}", true, std::nullopt, false},
        {"* BYE {5}", true, std::nullopt, false},
        {"+ {5}", true, std::nullopt, false},
        {"{5} ", true, std::nullopt, false},
        {"{}", true, std::nullopt, false},
        {"{+}", true, std::nullopt, false},
        {"{5x}", true, std::nullopt, false},
        {"{ 5}", true, std::nullopt, false},
        {"a}", true, std::nullopt, false},
        {"* 1 FETCH (X {99999999999999999999999}", true, std::nullopt, false},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.stueck);
        const auto ansage = literalAnkuendigung(fall.stueck, fall.ersteZeile);
        ASSERT_EQ(ansage.has_value(), fall.laenge.has_value());
        if (!ansage) continue;
        EXPECT_EQ(ansage->laenge, *fall.laenge);
        EXPECT_EQ(ansage->nichtSynchronisierend, fall.nichtSynchron);
    }
}

// nullopt means the line is no FETCH; a broken FETCH line throws instead.
std::optional<FetchDaten> fetch(std::string zeile) {
    return fetchLesen(antwortLesen(zeile));
}

// The same data comes in three item orders and in lower case. Unknown items follow, with nested
// lists and quoted field names. The header literal contains ")" and fake "UID 99 FLAGS (\Deleted)
// RFC822.SIZE 1" items. The expected values prove the reader skips literal bytes by count. Only
// BODY[HEADER.FIELDS …] fills kopf, so inhalt stays empty.
TEST(ImapFetch, ItemsInJederReihenfolge) {
    const std::string kopf =
        "Subject: a)\r\nX-Trick: UID 99 FLAGS (\\Deleted) RFC822.SIZE 1\r\n\r\n";
    const std::string zeilen[] = {
        "* 12 FETCH (UID 5 FLAGS (\\Seen \\Flagged) RFC822.SIZE 1234 INTERNALDATE "
        "\"17-Jul-1996 02:44:25 -0700\" BODY[HEADER.FIELDS (SUBJECT X-TRICK)] " +
            literal(kopf) + ")",
        "* 12 FETCH (BODY[HEADER.FIELDS (SUBJECT X-TRICK)] " + literal(kopf) +
            " INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" RFC822.SIZE 1234 FLAGS (\\Seen "
            "\\Flagged) UID 5)",
        "* 12 fetch (flags (\\Seen \\Flagged) body[header.fields (subject x-trick)] " +
            literal(kopf) + " uid 5 internaldate \"17-Jul-1996 02:44:25 -0700\" rfc822.size 1234)",
        "* 12 FETCH (MODSEQ (917162500) UID 5 BODYSTRUCTURE ((\"text\" \"plain\" NIL) \"mixed\") "
        "X-GM-LABELS (\"\\\\Inbox\" x) RFC822.SIZE 1234 FLAGS (\\Seen \\Flagged) INTERNALDATE "
        "\"17-Jul-1996 02:44:25 -0700\" BODY[HEADER.FIELDS (\"SUBJECT\" \"X-TRICK\")] " +
            literal(kopf) + ")",
    };
    for (const auto& zeile : zeilen) {
        SCOPED_TRACE(zeile);
        const auto daten = fetch(zeile);
        ASSERT_TRUE(daten);
        EXPECT_EQ(daten->nummer, 12u);
        EXPECT_EQ(daten->uid, 5u);
        EXPECT_THAT(daten->flaggen, Optional(ElementsAre("\\Seen", "\\Flagged")));
        EXPECT_EQ(daten->groesse, 1234u);
        EXPECT_EQ(daten->internesDatum, "17-Jul-1996 02:44:25 -0700");
        EXPECT_EQ(daten->kopf, kopf);
        EXPECT_EQ(daten->inhalt, std::nullopt);
    }
}

// Only the items present are filled; each missing one stays nullopt.
TEST(ImapFetch, ZeilenOhneKopfItem) {
    // An unsolicited FETCH in the middle of a response, sent after a flag change.
    const auto ohne = fetch("* 3 FETCH (FLAGS (\\Seen \\Recent))");
    ASSERT_TRUE(ohne);
    EXPECT_EQ(ohne->nummer, 3u);
    EXPECT_EQ(ohne->kopf, std::nullopt);
    EXPECT_EQ(ohne->uid, std::nullopt);
    EXPECT_EQ(ohne->groesse, std::nullopt);
    EXPECT_THAT(ohne->flaggen, Optional(ElementsAre("\\Seen", "\\Recent")));

    // Parts, other sections and BINARY are not the header.
    for (const std::string& zeile :
         {"* 1 FETCH (UID 1 BODY[HEADER]<0> " + literal("Subject: x\r\n") + ")",
          "* 1 FETCH (UID 1 BODY[TEXT] " + literal("Hallo") + ")",
          "* 1 FETCH (UID 1 BODY[1.MIME] " + literal("Content-Type: text/plain\r\n") + ")",
          "* 1 FETCH (UID 1 BINARY[] ~" + literal("x") + ")"}) {
        SCOPED_TRACE(zeile);
        const auto daten = fetch(zeile);
        ASSERT_TRUE(daten);
        EXPECT_EQ(daten->kopf, std::nullopt);
        EXPECT_EQ(daten->inhalt, std::nullopt);
    }
}

// BODY[] and RFC822 fill inhalt, while BODY[HEADER], RFC822.HEADER and HEADER.FIELDS(.NOT) fill
// kopf. The value may be a literal, a quoted string or NIL, and NIL gives an empty string, not
// nullopt. The message body holds ")", "{5}" and a fake FETCH line, so only a count-based read
// returns it intact.
TEST(ImapFetch, KopfUndInhaltInAllenFormen) {
    const std::string nachricht = "Subject: x\r\n\r\n)\r\n{5}\r\n* 2 FETCH (UID 9)\r\n";
    struct Fall {
        std::string zeile;
        std::optional<std::string> kopf;
        std::optional<std::string> inhalt;
    };
    const Fall faelle[] = {
        {"* 1 FETCH (UID 1 BODY[] " + literal(nachricht) + ")", std::nullopt, nachricht},
        {"* 1 FETCH (UID 1 RFC822 " + literal(nachricht) + ")", std::nullopt, nachricht},
        {"* 1 FETCH (UID 1 BODY[HEADER] " + literal(nachricht) + ")", nachricht, std::nullopt},
        {"* 1 FETCH (UID 1 RFC822.HEADER " + literal(nachricht) + ")", nachricht, std::nullopt},
        {"* 1 FETCH (UID 1 BODY[HEADER.FIELDS.NOT (BCC)] \"X: y\")", "X: y", std::nullopt},
        {"* 1 FETCH (UID 1 BODY[HEADER.FIELDS (FROM)] NIL)", "", std::nullopt},
        {"* 1 FETCH (UID 1 BODY[] NIL)", std::nullopt, ""},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.zeile);
        const auto daten = fetch(fall.zeile);
        ASSERT_TRUE(daten);
        EXPECT_EQ(daten->kopf, fall.kopf);
        EXPECT_EQ(daten->inhalt, fall.inhalt);
    }
    // Unlike NIL for a header or body, NIL for INTERNALDATE leaves the date absent.
    EXPECT_EQ(fetch("* 1 FETCH (UID 1 INTERNALDATE NIL)")->internesDatum, std::nullopt);
}

// A line with another data word, without a message number, with a tag, or with a status word is no
// FETCH, and the reader returns nullopt.
TEST(ImapFetch, AndereZeilenSindKeinFetch) {
    EXPECT_EQ(fetch("* 1 EXPUNGE"), std::nullopt);
    EXPECT_EQ(fetch("* FETCH (UID 1)"), std::nullopt);
    EXPECT_EQ(fetch("G0001 OK FETCH (UID 1)"), std::nullopt);
    EXPECT_EQ(fetch("* OK FETCH"), std::nullopt);
}

// Items outside parentheses, a missing list and a UID without a value or with a non-number all
// throw. So do UID 0 and UID 4294967296 (2^32), FLAGS that is not a list or holds a quoted string,
// a quoted size, and a list as header value. A list in place of an item name, and a literal whose
// bytes fall short of its count, throw as well.
TEST(ImapFetch, KaputteFetchZeilen) {
    for (const std::string_view zeile : {
             "* 1 FETCH UID 5",
             "* 1 FETCH",
             "* 1 FETCH (UID)",
             "* 1 FETCH (UID abc)",
             "* 1 FETCH (UID 0)",
             "* 1 FETCH (UID 4294967296)",
             "* 1 FETCH (FLAGS \\Seen)",
             "* 1 FETCH (FLAGS (\"\\Seen\"))",
             "* 1 FETCH (RFC822.SIZE \"12\")",
             "* 1 FETCH (BODY[HEADER] (a))",
             "* 1 FETCH ((UID) 5)",
             "* 1 FETCH (UID 1 BODY[] {9}\r\nkurz)",
         }) {
        SCOPED_TRACE(zeile);
        EXPECT_TRUE(unverstaendlich([&] { fetch(std::string(zeile)); }));
    }
    // 4294967295 = 2^32 − 1 is the largest UID accepted.
    EXPECT_EQ(fetch("* 1 FETCH (UID 4294967295)")->uid, 4294967295u);
}

// LIST and LSUB give a flags list, a delimiter that is quoted or NIL, and a name as atom, quoted
// string or literal. Quoted names lose their escapes. Names stay as sent: "&APw-" is not decoded,
// 8-bit bytes are kept, and "2024" stays a string. Extended data after the name, such as
// CHILDINFO, is skipped.
TEST(ImapListe, NamenInAllenFormen) {
    struct Fall {
        std::string zeile;
        std::vector<std::string> flaggen;
        std::optional<std::string> trenner;
        std::string name;
    };
    const Fall faelle[] = {
        {"* LIST (\\HasNoChildren) \"/\" INBOX", {"\\HasNoChildren"}, "/", "INBOX"},
        {"* LIST (\\Noselect \\HasChildren) \".\" \"[Gmail]\"",
         {"\\Noselect", "\\HasChildren"},
         ".",
         "[Gmail]"},
        {"* LIST () NIL \"Public\"", {}, std::nullopt, "Public"},
        {R"(* LIST (\HasNoChildren) "/" "a\"b\\c")", {"\\HasNoChildren"}, "/", "a\"b\\c"},
        {"* LIST () \"/\" " + literal("a)b\"\r\nc"), {}, "/", "a)b\"\r\nc"},
        {"* LIST (\\HasNoChildren) \"/\" x]y", {"\\HasNoChildren"}, "/", "x]y"},
        {"* LSUB () \"/\" Sent", {}, "/", "Sent"},
        {"* LIST (\\Sent) \"/\" \"Sent\" (\"CHILDINFO\" (\"SUBSCRIBED\"))",
         {"\\Sent"},
         "/",
         "Sent"},
        {R"(* LIST (\HasNoChildren) "\\" Inbox)", {"\\HasNoChildren"}, "\\", "Inbox"},
        {"* LIST () \"/\" Entw&APw-rfe", {}, "/", "Entw&APw-rfe"},
        {"* LIST () \"/\" \"Entwürfe\"", {}, "/", "Entwürfe"},
        {"* LIST () \"/\" 2024", {}, "/", "2024"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.zeile);
        const auto eintrag = listeLesen(antwortLesen(fall.zeile));
        ASSERT_TRUE(eintrag);
        EXPECT_EQ(eintrag->flaggen, fall.flaggen);
        EXPECT_EQ(eintrag->trenner, fall.trenner);
        EXPECT_EQ(eintrag->name, fall.name);
    }
    // A STATUS line gives nullopt. LIST lines without a flags list, with a list as name, with a
    // quoted flag or with a list as delimiter throw.
    EXPECT_EQ(listeLesen(antwortLesen("* STATUS INBOX (MESSAGES 1)")), std::nullopt);
    for (const char* zeile : {"* LIST \"/\" INBOX", "* LIST (\\X) \"/\" (a)",
                              "* LIST (\"x\") \"/\" a", "* LIST () (/) a"}) {
        SCOPED_TRACE(zeile);
        EXPECT_TRUE(unverstaendlich([&] { listeLesen(antwortLesen(zeile)); }));
    }
}

// Keys are uppercased ("unseen" becomes "UNSEEN") and values are numbers. The name may be a
// literal, and an empty list gives an empty map. Lines other than STATUS give nullopt. A key
// without a value, missing parentheses, a quoted number or a missing name throw.
TEST(ImapStatus, ZahlenNachName) {
    const auto status = statusLesen(antwortLesen(
        "* STATUS \"Entw&APw-rfe\" (MESSAGES 3 unseen 1 UIDVALIDITY 1797413842 SIZE 12)"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->name, "Entw&APw-rfe");
    EXPECT_EQ(status->werte,
              (std::map<std::string, std::uint64_t>{
                  {"MESSAGES", 3}, {"UNSEEN", 1}, {"UIDVALIDITY", 1797413842}, {"SIZE", 12}}));
    const auto literalName = statusLesen(antwortLesen("* STATUS " + literal("a b") + " ()"));
    ASSERT_TRUE(literalName);
    EXPECT_EQ(literalName->name, "a b");
    EXPECT_TRUE(literalName->werte.empty());
    EXPECT_EQ(statusLesen(antwortLesen("* LIST () \"/\" x")), std::nullopt);
    for (const char* zeile : {"* STATUS x (MESSAGES)", "* STATUS x MESSAGES 1",
                              "* STATUS x (MESSAGES \"1\")", "* STATUS"}) {
        SCOPED_TRACE(zeile);
        EXPECT_TRUE(unverstaendlich([&] { statusLesen(antwortLesen(zeile)); }));
    }
}

// QUOTA gives a root, which may be "", then name/used/limit triples with the name uppercased
// ("message" becomes "MESSAGE"). An incomplete triple throws. QUOTAROOT gives the folder and zero
// or more roots. quotaWurzelnLesen returns nullopt for a QUOTA line.
TEST(ImapQuota, QuotaUndWurzeln) {
    const auto quota = quotaLesen(antwortLesen("* QUOTA \"\" (STORAGE 10 512 message 3 100)"));
    ASSERT_TRUE(quota);
    EXPECT_EQ(quota->wurzel, "");
    ASSERT_EQ(quota->eintraege.size(), 2u);
    EXPECT_EQ(quota->eintraege[0].name, "STORAGE");
    EXPECT_EQ(quota->eintraege[0].belegt, 10u);
    EXPECT_EQ(quota->eintraege[0].grenze, 512u);
    EXPECT_EQ(quota->eintraege[1].name, "MESSAGE");
    EXPECT_TRUE(quotaLesen(antwortLesen("* QUOTA Benutzer ()"))->eintraege.empty());
    EXPECT_TRUE(unverstaendlich([] { quotaLesen(antwortLesen("* QUOTA \"\" (STORAGE 1)")); }));

    const auto wurzeln = quotaWurzelnLesen(antwortLesen("* QUOTAROOT INBOX Benutzer \"\""));
    ASSERT_TRUE(wurzeln);
    EXPECT_EQ(wurzeln->ordner, "INBOX");
    EXPECT_THAT(wurzeln->wurzeln, ElementsAre("Benutzer", ""));
    EXPECT_TRUE(quotaWurzelnLesen(antwortLesen("* QUOTAROOT INBOX"))->wurzeln.empty());
    EXPECT_EQ(quotaWurzelnLesen(antwortLesen("* QUOTA x ()")), std::nullopt);
}

// SEARCH numbers are read in order, and 0 is dropped, so "0 5" gives only 5. A trailing "(MODSEQ
// …)" is ignored. 2^32 and non-numbers throw, and an ESEARCH line gives nullopt here.
TEST(ImapSuche, SearchUndEsearch) {
    EXPECT_THAT(sucheLesen(antwortLesen("* SEARCH 2 84 882")), Optional(ElementsAre(2, 84, 882)));
    EXPECT_THAT(sucheLesen(antwortLesen("* SEARCH")), Optional(ElementsAre()));
    EXPECT_THAT(sucheLesen(antwortLesen("* SEARCH 0 5")), Optional(ElementsAre(5)));
    EXPECT_THAT(sucheLesen(antwortLesen("* SEARCH 2 3 (MODSEQ 917162500)")),
                Optional(ElementsAre(2, 3)));
    EXPECT_EQ(sucheLesen(antwortLesen("* ESEARCH UID ALL 1")), std::nullopt);
    EXPECT_TRUE(unverstaendlich([] { sucheLesen(antwortLesen("* SEARCH 4294967296")); }));
    EXPECT_TRUE(unverstaendlich([] { sucheLesen(antwortLesen("* SEARCH a")); }));

    // ESEARCH reads the (TAG "…") correlator, the UID keyword, MIN, MAX, COUNT and ALL as a set:
    // "1:3,5" becomes 1:3 and 5:5. With COUNT 0, MIN stays nullopt and ALL empty; without the UID
    // keyword, uid is false.
    const auto esuche =
        esucheLesen(antwortLesen("* ESEARCH (TAG \"k\") UID MIN 1 MAX 47 ALL 1:3,5 COUNT 4"));
    ASSERT_TRUE(esuche);
    EXPECT_EQ(esuche->tag, "k");
    EXPECT_TRUE(esuche->uid);
    EXPECT_EQ(esuche->min, 1u);
    EXPECT_EQ(esuche->max, 47u);
    EXPECT_EQ(esuche->anzahl, 4u);
    EXPECT_THAT(esuche->alle, ElementsAre(UidBereich{1, 3}, UidBereich{5, 5}));

    const auto leer = esucheLesen(antwortLesen("* ESEARCH (TAG \"G0005\") UID COUNT 0"));
    ASSERT_TRUE(leer);
    EXPECT_EQ(leer->anzahl, 0u);
    EXPECT_EQ(leer->min, std::nullopt);
    EXPECT_TRUE(leer->alle.empty());
    const auto ohneUid = esucheLesen(antwortLesen("* ESEARCH ALL 7"));
    ASSERT_TRUE(ohneUid);
    EXPECT_FALSE(ohneUid->uid);
    EXPECT_THAT(ohneUid->alle, ElementsAre(UidBereich{7, 7}));
    for (const char* zeile : {"* ESEARCH (TAG) UID", "* ESEARCH UID ALL x", "* ESEARCH UID MIN"}) {
        SCOPED_TRACE(zeile);
        EXPECT_TRUE(unverstaendlich([&] { esucheLesen(antwortLesen(zeile)); }));
    }
}

// Splits on blanks, skipping runs of blanks and a trailing blank, and uppercases each entry. It
// takes the code arguments of a greeting or the daten of a CAPABILITY line.
TEST(ImapCodes, FaehigkeitenZahlenUndUids) {
    EXPECT_THAT(faehigkeitenLesen("IMAP4rev1 starttls  AUTH=PLAIN "),
                ElementsAre("IMAP4REV1", "STARTTLS", "AUTH=PLAIN"));
    const auto gruss = antwortLesen("* OK [CAPABILITY IMAP4rev1 literal+ UTF8=ACCEPT] ready");
    EXPECT_THAT(faehigkeitenLesen(gruss.code.argumente),
                ElementsAre("IMAP4REV1", "LITERAL+", "UTF8=ACCEPT"));
    EXPECT_THAT(faehigkeitenLesen(antwortLesen("* CAPABILITY IMAP4rev1 MOVE").daten),
                ElementsAre("IMAP4REV1", "MOVE"));

    // The code's argument as a number; a non-numeric or missing argument gives nullopt.
    EXPECT_EQ(codeZahl(antwortLesen("* OK [UIDVALIDITY 3857529045] x").code), 3857529045u);
    EXPECT_EQ(codeZahl(antwortLesen("* OK [UIDNEXT x] x").code), std::nullopt);
    EXPECT_EQ(codeZahl(antwortLesen("* OK [READ-WRITE] x").code), std::nullopt);

    // APPENDUID gives uidvalidity and a UID set, either one UID (3955 becomes 3955:3955) or a
    // range. COPYUID gives uidvalidity, a source set and a target set, where "304,319:320" becomes
    // 304:304 and 319:320.
    const auto append = appendUidLesen(antwortLesen("G1 OK [APPENDUID 38505 3955] done").code);
    ASSERT_TRUE(append);
    EXPECT_EQ(append->uidvalidity, 38505u);
    EXPECT_THAT(append->uids, ElementsAre(UidBereich{3955, 3955}));
    EXPECT_THAT(appendUidLesen(antwortLesen("G1 OK [APPENDUID 1 3955:3957] x").code)->uids,
                ElementsAre(UidBereich{3955, 3957}));

    const auto kopie =
        copyUidLesen(antwortLesen("G1 OK [COPYUID 38505 304,319:320 3956:3958] Done").code);
    ASSERT_TRUE(kopie);
    EXPECT_EQ(kopie->uidvalidity, 38505u);
    EXPECT_THAT(kopie->quelle, ElementsAre(UidBereich{304, 304}, UidBereich{319, 320}));
    EXPECT_THAT(kopie->ziel, ElementsAre(UidBereich{3956, 3958}));

    // A malformed or absent code gives nullopt here, not an exception: uidvalidity 0, a missing or
    // non-numeric UID set, another code name, or no code at all.
    for (const char* zeile :
         {"G1 OK [APPENDUID 0 1] x", "G1 OK [APPENDUID 38505] x", "G1 OK [APPENDUID 38505 x] x",
          "G1 OK [COPYUID 1 2 3] x", "G1 OK done"}) {
        SCOPED_TRACE(zeile);
        EXPECT_EQ(appendUidLesen(antwortLesen(zeile).code), std::nullopt);
    }
    for (const char* zeile : {"G1 OK [COPYUID 38505 304 x] x", "G1 OK [COPYUID 38505 304] x",
                              "G1 OK [APPENDUID 1 2] x"}) {
        SCOPED_TRACE(zeile);
        EXPECT_EQ(copyUidLesen(antwortLesen(zeile).code), std::nullopt);
    }
}

}  // namespace
}  // namespace nevlo::imap

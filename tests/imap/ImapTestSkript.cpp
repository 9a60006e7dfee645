// The IMAP client against the scripted server, for what Dovecot will not do on demand: refused
// greetings and logins, stalls, connections that end inside a literal, injected bytes after
// STARTTLS, unusual FETCH responses, listings without special-use flags, odd quota answers, and
// the exact commands that go out (or do not).
#include "Imap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImapTestHilfen.h"

namespace nevlo::imaptest {
namespace {

using nlohmann::json;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
using testing::StartsWith;

// Adds nothing to DovecotTest; it only names the suite.
class ImapSkript : public DovecotTest {};

// A script from its rules. (A vector, not a json: a braced json list of one rule would copy the
// rule instead of making a list of it.)
json skript(const std::vector<json>& regeln, const std::string& gruss = "* OK bereit") {
    return {{"gruss", gruss}, {"regeln", regeln}};
}

// Logs in with fixed credentials. frist goes to server.ziel, and the fault tests pass 1 so that a
// scripted stall of 4 outlasts it.
std::unique_ptr<Imap> anmeldenBei(const Skriptserver& server, int frist = 10) {
    auto imap = std::make_unique<Imap>(server.ziel(frist));
    imap->anmelden("benutzer", "kennwort");
    return imap;
}

// The commands of a session after LOGIN and CAPABILITY, without the final LOGOUT.
std::vector<std::string> nachAnmeldung(std::vector<std::string> befehle) {
    // Every session starts with LOGIN and CAPABILITY and ends with LOGOUT. Dropping those leaves
    // only the commands the operation under test sent.
    std::erase_if(befehle, [](const std::string& befehl) {
        return befehl.starts_with("LOGIN ") || befehl == "CAPABILITY" || befehl == "LOGOUT";
    });
    return befehle;
}

// ---- Greeting and login --------------------------------------------------------------------

TEST_F(ImapSkript, OhneVerbindung) {
    // A port nobody listens on: bound, then closed again.
    int freierPort = 0;
    {
        Skriptserver server(skript({}));
        freierPort = server.port();
    }
    ImapZiel ziel{.host = "127.0.0.1", .port = freierPort, .sicher = "keine", .lokalErlaubt = true};
    Imap imap(ziel);
    EXPECT_THAT(imapFehlerVon([&] { imap.anmelden("benutzer", "kennwort"); }),
                StartsWith("Keine Verbindung zum Mailserver ("));
    // After the failed login, later calls fail with "Keine Verbindung". speicher reports no value
    // instead of throwing, and abmelden does not throw.
    EXPECT_EQ(imapFehlerVon([&] { (void)imap.ordner(); }), "Keine Verbindung");
    EXPECT_EQ(imapFehlerVon([&] { imap.waehlen("INBOX", true); }), "Keine Verbindung");
    EXPECT_FALSE(imap.speicher().has_value());
    imap.abmelden();
}

TEST_F(ImapSkript, BegruessungOhneOkBeendetVorDerAnmeldung) {
    // None of these greetings is "* OK": one is BYE, one NO, and one has no status at all.
    for (const std::string gruss : {"* BYE zu viele Verbindungen", "* NO nein", "Hallo"}) {
        SCOPED_TRACE(gruss);
        Skriptserver server(skript({}, gruss));
        {
            // The inner scope ends the client before befehle is read, so any LOGIN it had sent
            // would already be recorded.
            Imap imap(server.ziel());
            EXPECT_EQ(imapFehlerVon([&] { imap.anmelden("benutzer", "kennwort"); }),
                      "Der Mailserver antwortet nicht mit OK");
        }
        EXPECT_THAT(server.befehle(), IsEmpty()) << "kein Kennwort an einen solchen Server";
    }
}

TEST_F(ImapSkript, AnmeldungSendetBeideWerteAlsLiterale) {
    // Capabilities are advertised in mixed case, and kann compares without regard to case: "move"
    // answers kann("MOVE") and "Uidplus" answers "uidplus".
    Skriptserver server(skript({faehigkeitenRegel("IMAP4rev1 move Uidplus")}));
    Imap imap(server.ziel());
    EXPECT_FALSE(imap.kann("MOVE")) << "vor der Anmeldung keine Fähigkeiten";
    imap.anmelden("jörg@example.test", "pa\"ss \\wort");
    EXPECT_TRUE(imap.kann("MOVE"));
    EXPECT_TRUE(imap.kann("uidplus"));
    EXPECT_FALSE(imap.kann("QUOTA"));
    imap.abmelden();
    imap.abmelden();  // a second time does nothing
    EXPECT_THAT(server.befehle(),
                ElementsAre("LOGIN {18}\r\njörg@example.test {11}\r\npa\"ss \\wort", "CAPABILITY",
                            "LOGOUT"));
}

// One refused login. webalert says whether the server asks for a login through the web;
// serverEnthaelt and serverOhne are pieces the cleaned server text must and must not contain.
struct AblehnungFall {
    const char* name;
    std::string antwort;  // the tagged answer to LOGIN
    bool webalert;
    std::vector<std::string> serverEnthaelt;
    std::vector<std::string> serverOhne;
};

TEST_F(ImapSkript, AbgelehnteAnmeldung) {
    // The browser case sends ALERT with HTML: the tags are stripped, the link text stays, and the
    // web-login wording alone sets webalert. The lang case is 400 x's plus " Ende", and the text
    // is cut to at most 300 characters, so "Ende" is lost.
    const std::vector<AblehnungFall> faelle{
        {"webalert",
         "{tag} NO [WEBALERT https://konto.example/login] Web login required",
         true,
         {"Web login required"},
         {}},
        {"browser",
         "{tag} NO [ALERT] Please log in via your <b>web browser</b>: "
         "<a href=\"https://support.example/\">support.example</a>",
         true,
         {"Please log in via your web browser", "support.example"},
         {"<b>", "</a>"}},
        {"falsch",
         "{tag} NO [AUTHENTICATIONFAILED] Invalid credentials",
         false,
         {"Invalid credentials"},
         {}},
        {"bad", "{tag} BAD kaputt", false, {"kaputt"}, {}},
        {"lang", "{tag} NO " + std::string(400, 'x') + " Ende", false, {"xxxxxxxxxx"}, {"Ende"}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Skriptserver server(skript({regel("^LOGIN ", {fall.antwort})}));
        Imap imap(server.ziel());
        try {
            imap.anmelden("benutzer", "kennwort");
            ADD_FAILURE() << "kein AnmeldeFehler";
        } catch (const AnmeldeFehler& fehler) {
            // Whatever the server says, what() carries the same fixed message; the server's own
            // words go to fehler.server.
            EXPECT_STREQ(fehler.what(), "Benutzername oder Kennwort falsch");
            EXPECT_EQ(fehler.webalert, fall.webalert);
            EXPECT_LE(fehler.server.size(), 300u);
            for (const auto& teil : fall.serverEnthaelt)
                EXPECT_THAT(fehler.server, HasSubstr(teil));
            for (const auto& teil : fall.serverOhne)
                EXPECT_THAT(fehler.server, Not(HasSubstr(teil)));
        }
    }
}

TEST_F(ImapSkript, AbgelehntesLiteralBeiDerAnmeldung) {
    // With literale set to false the server refuses the literal. The client stops after "LOGIN
    // {8}" ("benutzer" is 8 bytes), so the password never goes out, and the failure is an
    // AnmeldeFehler.
    Skriptserver server(json{{"literale", false}, {"regeln", json::array()}});
    {
        Imap imap(server.ziel());
        EXPECT_THROW(imap.anmelden("benutzer", "kennwort"), AnmeldeFehler);
    }
    EXPECT_THAT(server.befehle(), ElementsAre("LOGIN {8}"));
}

// ---- STARTTLS --------------------------------------------------------------------------------

TEST_F(ImapSkript, BytesNachDemStarttlsOkWerdenVerworfen) {
    // A tagged NO for the LOGIN that follows, injected in plaintext behind the OK: taken for the
    // server's answer, it would refuse a login the protected server accepts.
    Skriptserver server(
        skript({{{"wenn", "^STARTTLS$"},
                 {"dann",
                  {{{"roh", "{tag} OK Begin TLS\r\nG0002 NO [ALERT] eingeschleust\r\n"}},
                   {{"tls", 1}}}}},
                faehigkeitenRegel("IMAP4rev1 MOVE")}),
        "localhost");
    // Skriptserver's second argument names the certificate, here "localhost", so the host must be
    // that name and not the address.
    auto ziel = server.ziel();
    ziel.host = "localhost";
    ziel.sicher = "starttls";
    Imap imap(ziel);
    // Tags run "G" plus a four-digit count, so G0002 belongs to the LOGIN that follows STARTTLS.
    // The login succeeds only if the bytes after the OK were thrown away instead of kept as a
    // response.
    imap.anmelden("benutzer", "kennwort");
    EXPECT_TRUE(imap.kann("MOVE"));
    imap.abmelden();
    // After TLS the client asks for CAPABILITY again, and no command is repeated.
    EXPECT_THAT(server.befehle(),
                ElementsAre("STARTTLS", StartsWith("LOGIN "), "CAPABILITY", "LOGOUT"));
}

TEST_F(ImapSkript, OhneGeschuetzteVerbindungGehtKeinKennwortHinaus) {
    struct Fall {
        const char* name;
        std::string zertifikat;
        json starttls;
    };
    // Two servers refuse STARTTLS outright. The other two finish it with a certificate that must
    // not be accepted: self-signed in one case and issued for another name in the other.
    const std::vector<Fall> faelle{
        {"abgelehnt", "localhost", {"{tag} NO kein TLS"}},
        {"unbekannt", "localhost", {"{tag} BAD unbekannter Befehl"}},
        {"selbst signiert", "selbst", {"{tag} OK Begin TLS", {{"tls", 1}}}},
        {"fremder Name", "falsch", {"{tag} OK Begin TLS", {{"tls", 1}}}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Skriptserver server(skript({{{"wenn", "^STARTTLS$"}, {"dann", fall.starttls}}}),
                            fall.zertifikat);
        auto ziel = server.ziel();
        ziel.host = "localhost";
        ziel.sicher = "starttls";
        {
            Imap imap(ziel);
            // All four cases end with the same message.
            EXPECT_EQ(imapFehlerVon([&] { imap.anmelden("benutzer", "kennwort"); }),
                      "STARTTLS fehlgeschlagen");
        }
        // Only STARTTLS reaches the server; LOGIN and the password never do.
        EXPECT_THAT(server.befehle(), ElementsAre("STARTTLS"));
    }
}

// ---- Faults while reading --------------------------------------------------------------------

struct StoerungFall {
    const char* name;
    json regel;
    // operation runs the call under test after login; fehler is the exact message it must throw.
    std::function<void(Imap&)> operation;
    std::string fehler;
};

TEST_F(ImapSkript, StoerungenBeimLesen) {
    // Both literals announce 300 bytes but deliver far fewer before the script closes or stalls,
    // so the client is caught inside the literal.
    const std::string literal = "* 1 FETCH (UID 5 BODY[] {300}\r\nFrom: a@example.test\r\n";
    const std::string kopf =
        "* 1 FETCH (UID 5 FLAGS () BODY[HEADER.FIELDS (FROM TO CC REPLY-TO SUBJECT DATE "
        "MESSAGE-ID CONTENT-TYPE)] {300}\r\nFrom: a@example.test\r\n";
    const std::int64_t uid5[] = {5};
    // "Stillstand" sleeps 4 against a frist of 1 and times out, while a stall inside a literal
    // reports "Verbindung abgebrochen" just like a close. The two SEARCH cases close once after a
    // complete untagged line and once in the middle of one.
    const std::vector<StoerungFall> faelle{
        {"Stillstand",
         {{"wenn", "^SELECT"}, {"dann", {{{"schlafe", 4}}, "{tag} OK"}}},
         [](Imap& imap) { imap.waehlen("INBOX", false); },
         "Zeitüberschreitung beim Mailserver"},
        {"Abbruch im Literal",
         {{"wenn", "^UID FETCH"}, {"dann", {{{"roh", literal}}, {{"schliessen", 1}}}}},
         [](Imap& imap) { (void)imap.roh(5); },
         "Verbindung abgebrochen"},
        {"Abbruch im Kopf-Literal",
         {{"wenn", "^UID FETCH"}, {"dann", {{{"roh", kopf}}, {{"schliessen", 1}}}}},
         [&](Imap& imap) { (void)imap.kopfListe(uid5); },
         "Verbindung abgebrochen"},
        {"Stillstand im Literal",
         {{"wenn", "^UID FETCH"}, {"dann", {{{"roh", literal}}, {{"schlafe", 4}}}}},
         [](Imap& imap) { (void)imap.roh(5); },
         "Verbindung abgebrochen"},
        {"Abbruch vor der markierten Zeile",
         {{"wenn", "^UID SEARCH"}, {"dann", {"* SEARCH 1 2", {{"schliessen", 1}}}}},
         [](Imap& imap) { (void)imap.suche("ALL"); },
         "Verbindung abgebrochen"},
        {"Abbruch mitten in der Zeile",
         {{"wenn", "^UID SEARCH"}, {"dann", {{{"roh", "* SEARCH 1 2"}}, {{"schliessen", 1}}}}},
         [](Imap& imap) { (void)imap.suche("ALL"); },
         "Verbindung abgebrochen"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Skriptserver server(skript({fall.regel}));
        auto imap = anmeldenBei(server, 1);
        EXPECT_EQ(imapFehlerVon([&] { fall.operation(*imap); }), fall.fehler);
    }
}

TEST_F(ImapSkript, NoUndBadWerdenZumServertext) {
    struct Fall {
        std::string antwort;
        std::string text;
    };
    // NO keeps its bracketed response code, and BAD has its extra spaces trimmed. Only the text
    // after tag and status reaches the caller.
    for (const auto& fall : std::vector<Fall>{
             {"{tag} NO [NONEXISTENT] Mailbox doesn't exist: X",
              "[NONEXISTENT] Mailbox doesn't exist: X"},
             {"{tag} BAD   Error in IMAP command", "Error in IMAP command"},
         }) {
        SCOPED_TRACE(fall.antwort);
        Skriptserver server(skript({regel("^SELECT ", {fall.antwort})}));
        auto imap = anmeldenBei(server);
        EXPECT_EQ(imapFehlerVon([&] { imap->waehlen("X", false); }), fall.text);
    }
}

// ---- Responses Dovecot does not send -----------------------------------------------------------

TEST_F(ImapSkript, KopfListeMitUngewohnterReihenfolgeUndFremdenZeilen) {
    // Built to mislead: an encoded word in From, a display name with a comma, a Subject that looks
    // like FETCH syntax with an unbalanced parenthesis, and a Message-ID padded with spaces.
    const std::string kopf1 =
        "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.test>\r\n"
        "To: a@example.test, \"B, C\" <bc@example.test>\r\n"
        "Cc: cc@example.test\r\n"
        "Subject: Re: [Liste] UID 99 FLAGS (\\Seen) )\r\n"
        "Date: Tue, 02 Mar 2021 10:00:00 +0100\r\n"
        "Message-ID:  <m1@example.test> \r\n"
        "Content-Type: multipart/mixed; boundary=x\r\n\r\n";
    const std::string kopf2 =
        "From: x@example.test\r\nSubject: ohne Datum\r\nContent-Type: Application/PDF\r\n\r\n";
    const std::string abschnitt =
        "BODY[HEADER.FIELDS (FROM TO CC REPLY-TO SUBJECT DATE MESSAGE-ID CONTENT-TYPE)]";
    // The answer mixes orders: a line without UID, the header literal before UID, a line for UID 9
    // that nobody asked for, the section after the other items, and an EXPUNGE before the tagged
    // OK.
    const std::string antwort =
        "* 3 FETCH (FLAGS (\\Seen))\r\n"
        "* 1 FETCH (" +
        abschnitt + " {" + std::to_string(kopf1.size()) + "}\r\n" + kopf1 +
        " RFC822.SIZE 1234 FLAGS (\\Answered \\Flagged) INTERNALDATE \"01-Jan-2020 00:00:00 "
        "+0000\" UID 7)\r\n"
        "* 4 FETCH (UID 9 FLAGS (\\Seen))\r\n"
        "* 2 FETCH (UID 8 FLAGS (\\Seen $Etikett) INTERNALDATE \"03-Mar-2021 12:00:00 +0200\" "
        "RFC822.SIZE 10 " +
        abschnitt + " {" + std::to_string(kopf2.size()) + "}\r\n" + kopf2 +
        ")\r\n"
        "* 5 EXPUNGE\r\n"
        "{tag} OK Fetch completed.\r\n";
    Skriptserver server(skript({{{"wenn", "^UID FETCH"}, {"dann", {{{"roh", antwort}}}}}}));
    auto imap = anmeldenBei(server);
    // The duplicate 7 collapses, so {8, 7, 7} goes out as the single range "7:8" checked below.
    const std::int64_t uids[] = {8, 7, 7};
    const auto koepfe = imap->kopfListe(uids);
    imap->abmelden();

    // Only UIDs 7 and 8 give heads. The line for sequence 3 has no UID, and UID 9 was not
    // requested.
    ASSERT_THAT(koepfe, SizeIs(2));
    const auto& k1 = koepfe[0];
    EXPECT_EQ(k1.uid, 7u);
    EXPECT_EQ(k1.von, (mime::Adresse{"Jörg Müller", "joerg@example.test"}));
    EXPECT_THAT(k1.an, ElementsAre(mime::Adresse{"", "a@example.test"},
                                   mime::Adresse{"B, C", "bc@example.test"}));
    EXPECT_THAT(k1.cc, ElementsAre(mime::Adresse{"", "cc@example.test"}));
    EXPECT_EQ(k1.betreff, "Re: [Liste] UID 99 FLAGS (\\Seen) )");
    // Worked: the Date header at 10:00 +0100 is 09:00 UTC, which is 1614675600. INTERNALDATE is
    // not used while a Date header exists.
    EXPECT_EQ(k1.datum, 1614675600);
    EXPECT_EQ(k1.messageId, "<m1@example.test>");
    // With the flags \Answered and \Flagged the message is unread, important and answered.
    // multipart/mixed counts as an attachment, and RFC822.SIZE gives 1234.
    EXPECT_FALSE(k1.gelesen);
    EXPECT_TRUE(k1.wichtig);
    EXPECT_TRUE(k1.beantwortet);
    EXPECT_TRUE(k1.anhang);
    EXPECT_EQ(k1.groesse, 1234u);

    const auto& k2 = koepfe[1];
    EXPECT_EQ(k2.uid, 8u);
    EXPECT_EQ(k2.von, (mime::Adresse{"", "x@example.test"}));
    EXPECT_THAT(k2.an, IsEmpty());
    EXPECT_EQ(k2.betreff, "ohne Datum");
    // Worked: without Date, INTERNALDATE at 12:00 +0200 is 10:00 UTC on the next day, 90000
    // seconds after k1, which gives 1614765600. "Application/PDF" counts as an attachment despite
    // its case.
    EXPECT_EQ(k2.datum, 1614765600) << "ohne Date das interne Datum";
    EXPECT_TRUE(k2.gelesen);
    EXPECT_FALSE(k2.wichtig);
    EXPECT_TRUE(k2.anhang);
    EXPECT_EQ(k2.groesse, 10u);

    // BODY.PEEK fetches the header without setting \Seen.
    EXPECT_THAT(nachAnmeldung(server.befehle()),
                ElementsAre("UID FETCH 7:8 (UID FLAGS RFC822.SIZE INTERNALDATE "
                            "BODY.PEEK[HEADER.FIELDS (FROM TO CC REPLY-TO SUBJECT DATE MESSAGE-ID "
                            "CONTENT-TYPE)])"));
}

TEST_F(ImapSkript, FlaggenVonUndDatumUndFlaggenWieDerServerSieSchreibt) {
    struct Fall {
        const char* name;
        std::string fetch;  // the untagged answer
        std::string flaggenVon;
        std::string datum;
        std::string flaggen;
    };
    // flaggenVon keeps only \Seen, \Flagged and \Answered, in the server's spelling, while
    // datumUndFlaggen keeps every flag except \Recent. Without FLAGS, flaggenVon gives "" but
    // datumUndFlaggen gives "\Seen". A missing INTERNALDATE gives "".
    const std::vector<Fall> faelle{
        {"gross und klein",
         "* 1 FETCH (UID 5 INTERNALDATE \"02-Mar-2021 09:00:00 +0000\" FLAGS (\\RECENT \\seen "
         "$Etikett \\FLAGGED \\Draft))",
         "\\seen \\FLAGGED", "02-Mar-2021 09:00:00 +0000", "\\seen $Etikett \\FLAGGED \\Draft"},
        {"nichts gesetzt", "* 1 FETCH (UID 5 FLAGS (\\Recent) INTERNALDATE \"x\")", "", "x", ""},
        {"beantwortet", "* 1 FETCH (FLAGS (\\Answered) UID 5)", "\\Answered", "", "\\Answered"},
        {"ohne Flaggen", "* 1 FETCH (UID 5)", "", "", "\\Seen"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Skriptserver server(skript({regel("^UID FETCH", {fall.fetch, "{tag} OK"})}));
        auto imap = anmeldenBei(server);
        EXPECT_EQ(imap->flaggenVon(5), fall.flaggenVon);
        const auto [datum, flaggen] = imap->datumUndFlaggen(5);
        EXPECT_EQ(datum, fall.datum);
        EXPECT_EQ(flaggen, fall.flaggen);
        imap->abmelden();
        // Each call sends one UID FETCH asking only for the items it needs.
        EXPECT_THAT(nachAnmeldung(server.befehle()),
                    ElementsAre("UID FETCH 5 (FLAGS)", "UID FETCH 5 (INTERNALDATE FLAGS)"));
    }
}

// In a UID FETCH answer, lines without UID are the server's news about other messages (flags
// another client changed).
TEST_F(ImapSkript, FetchZeilenAndererNachrichtenZaehlenNicht) {
    // The lines for sequences 3 and 4 carry no UID and must not be merged into UID 5's result.
    Skriptserver server(skript(
        {regel("^UID FETCH", {"* 3 FETCH (FLAGS (\\Deleted \\Seen))",
                              "* 1 FETCH (UID 5 INTERNALDATE \"02-Mar-2021 09:00:00 +0000\" FLAGS "
                              "(\\Flagged))",
                              "* 4 FETCH (FLAGS (\\Answered))", "{tag} OK"})}));
    auto imap = anmeldenBei(server);
    EXPECT_EQ(imap->flaggenVon(5), "\\Flagged");
    EXPECT_EQ(imap->datumUndFlaggen(5),
              std::make_pair(std::string("02-Mar-2021 09:00:00 +0000"), std::string("\\Flagged")));
}

// ---- UID sets and names that never go out ------------------------------------------------------

TEST_F(ImapSkript, UidListen) {
    Skriptserver server(skript({}));
    auto imap = anmeldenBei(server);
    // Empty input sends nothing and succeeds. Input without any positive UID throws before
    // anything is sent.
    const std::vector<std::int64_t> leer;
    const std::vector<std::int64_t> ungueltig{0, -4, 0};
    const std::vector<std::function<void(std::span<const std::int64_t>)>> operationen{
        [&](auto uids) { imap->flaggen(uids, "\\Seen", true); },
        [&](auto uids) { imap->kopieren(uids, "Archiv"); },
        [&](auto uids) { imap->verschieben(uids, "Archiv"); },
        [&](auto uids) { imap->endgueltigLoeschen(uids); },
        [&](auto uids) { imap->weg(uids); },
        [&](auto uids) { EXPECT_THAT(imap->kopfListe(uids), IsEmpty()); },
    };
    for (std::size_t i = 0; i < operationen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(operationen[i](leer));
        EXPECT_EQ(imapFehlerVon([&] { operationen[i](ungueltig); }), "Keine gültigen Nachrichten");
    }
    // Worked: drop 0 and -1, merge the two 3s, sort to 3, 4, 5, 9, and join the runs into "3:5,9".
    const std::vector<std::int64_t> gemischt{9, 3, 0, 4, 3, -1, 5};
    imap->flaggen(gemischt, "\\Seen", true);
    // false removes the flag with -FLAGS, and .SILENT asks the server not to echo the new flags.
    imap->flaggen(std::vector<std::int64_t>{2}, "$Etikett", false);
    imap->abmelden();
    // None of the calls in the loop above reached the server.
    EXPECT_THAT(nachAnmeldung(server.befehle()),
                ElementsAre("UID STORE 3:5,9 +FLAGS.SILENT (\\Seen)",
                            "UID STORE 2 -FLAGS.SILENT ($Etikett)"));
}

TEST_F(ImapSkript, OrdnernamenMitZeilenendeOderNulGehenNichtHinaus) {
    Skriptserver server(skript({}));
    auto imap = anmeldenBei(server);
    const std::vector<std::int64_t> uids{1};
    // Every operation that names a folder, including both sides of a rename and the targets of
    // copy, move and append.
    const std::vector<std::function<void(const std::string&)>> operationen{
        [&](const std::string& name) { imap->ordnerAnlegen(name); },
        [&](const std::string& name) { imap->waehlen(name, true); },
        [&](const std::string& name) { imap->abonnieren(name, true); },
        [&](const std::string& name) { imap->ordnerUmbenennen(name, "Neu"); },
        [&](const std::string& name) { imap->ordnerUmbenennen("Alt", name); },
        [&](const std::string& name) { imap->ordnerLoeschen(name); },
        [&](const std::string& name) { imap->kopieren(uids, name); },
        [&](const std::string& name) { imap->verschieben(uids, name); },
        [&](const std::string& name) { imap->ablegen(name, "Subject: x\r\n\r\nx\r\n"); },
    };
    for (const auto& name :
         {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("\r\n")}) {
        for (std::size_t i = 0; i < operationen.size(); ++i) {
            SCOPED_TRACE(i);
            // Each operation throws ImapFehler before writing anything, which the empty command
            // list below confirms.
            EXPECT_THROW(operationen[i](name), ImapFehler);
        }
    }
    imap->abmelden();
    EXPECT_THAT(nachAnmeldung(server.befehle()), IsEmpty());
}

TEST_F(ImapSkript, DasZehntausendsteKommandoHeisstG10000) {
    // The server answers each search with the number of its tag, and refuses a tag that is not
    // "G" plus the count of commands so far, zero-padded to four digits.
    Skriptserver server(skript({regel("^UID SEARCH", {"* SEARCH {nummer}", "{tag} OK"})}));
    auto imap = anmeldenBei(server);
    std::uint32_t letzte = 0;
    // Each search returns its own tag's number, so the loop runs exactly 10000 searches if every
    // tag is accepted. The last tag needs five digits, G10000.
    while (letzte < 10000) {
        const auto gefunden = imap->suche("ALL");
        ASSERT_THAT(gefunden, SizeIs(1));
        ASSERT_GT(gefunden[0], letzte);
        letzte = gefunden[0];
    }
    EXPECT_EQ(letzte, 10000u);
    imap->abmelden();
    EXPECT_THAT(server.befehle(), Contains("UID SEARCH ALL"));
    // An empty error list means the server accepted every tag it saw.
    EXPECT_THAT(server.fehler(), IsEmpty());
}

// ---- Folder listing ----------------------------------------------------------------------------

struct Erwartet {
    std::string name;
    std::string rolle;
    bool waehlbar = true;
    bool doppelt = false;
    // The defaulted == lets whole vectors be compared, and PrintTo below makes mismatches
    // readable.
    bool operator==(const Erwartet&) const = default;
};

// gtest finds this overload by argument-dependent lookup and uses it in failure messages.
void PrintTo(const Erwartet& e, std::ostream* aus) {
    *aus << "{" << e.name << ", " << e.rolle << (e.waehlbar ? "" : ", nicht wählbar")
         << (e.doppelt ? ", doppelt" : "") << "}";
}

// Drops the counts and uidvalidity, so listing tests compare only name, role, selectability and
// doubling.
std::vector<Erwartet> vereinfacht(const std::vector<imap::Ordner>& ordner) {
    std::vector<Erwartet> ergebnis;
    for (const auto& o : ordner)
        ergebnis.push_back({o.name, o.rolle, o.waehlbar, o.doppelt});
    return ergebnis;
}

struct RollenFall {
    const char* name;
    std::vector<std::string> liste;  // the untagged LIST lines
    std::vector<Erwartet> erwartet;
    std::string trenner;
};

TEST_F(ImapSkript, RollenOhneUndMitSonderflaggen) {
    // Per these cases, a special-use flag beats any name, and among equal claims the first listed
    // folder wins and is marked doppelt. Names match without regard to case, at the top level or
    // directly under INBOX but not deeper. With several flags on one folder, Trash beats Sent and
    // Junk, Sent beats Drafts, and Drafts beats Archive. \Noselect in any case and \NonExistent
    // make a folder unselectable.
    const std::vector<RollenFall> faelle{
        {"Spam und Junk ohne Flaggen",
         {R"(* LIST () "/" INBOX)", R"(* LIST () "/" Spam)", R"(* LIST () "/" Junk)"},
         {{"INBOX", "posteingang"}, {"Spam", "spam", true, true}, {"Junk", ""}},
         "/"},
        {"markiertes Junk und Spam",
         {R"(* LIST () "/" Spam)", R"(* LIST (\HasNoChildren \Junk) "/" Junk)"},
         {{"Spam", ""}, {"Junk", "spam", true, true}},
         "/"},
        {"INBOX als Wurzel",
         {R"(* LIST (\HasChildren) "." INBOX)", R"(* LIST () "." INBOX.Sent)",
          R"(* LIST () "." "INBOX.Drafts")", R"(* LIST () "." inbox.Trash)",
          R"(* LIST () "." INBOX.Sent.Alt)"},
         {{"INBOX", "posteingang"},
          {"INBOX.Sent", "gesendet"},
          {"INBOX.Drafts", "entwuerfe"},
          {"inbox.Trash", "papierkorb"},
          {"INBOX.Sent.Alt", ""}},
         "."},
        {"Namen",
         {R"(* LIST () "/" inbox)", R"(* LIST () "/" Gesendet)", R"(* LIST () "/" "Sent Items")",
          R"(* LIST () "/" "Deleted Items")", R"(* LIST () "/" Papierkorb)",
          R"(* LIST () "/" Entw&APw-rfe)", R"(* LIST () "/" ARCHIVE)", R"(* LIST () "/" Archiv)",
          R"(* LIST () "/" INBOX/Junk)"},
         {{"inbox", "posteingang"},
          {"Gesendet", "gesendet", true, true},
          {"Sent Items", ""},
          {"Deleted Items", "papierkorb", true, true},
          {"Papierkorb", ""},
          {"Entwürfe", "entwuerfe"},
          {"ARCHIVE", "archiv"},
          {"Archiv", ""},
          {"INBOX/Junk", "spam"}},
         "/"},
        {"Flagge vor Name",
         {R"(* LIST () "/" Trash)", R"(* LIST (\Trash) "/" Gel&APY-scht)",
          R"(* LIST (\Sent) "/" Sent)", R"(* LIST (\Sent) "/" "Sent Messages")"},
         {{"Trash", ""},
          {"Gelöscht", "papierkorb", true, true},
          {"Sent", "gesendet", true, true},
          {"Sent Messages", ""}},
         "/"},
        {"erste Flagge in fester Reihenfolge",
         {R"(* LIST (\Archive \Drafts \Sent \Junk \Trash) "/" Alles)",
          R"(* LIST (\Archive \Drafts \sent) "/" Drei)", R"(* LIST (\ARCHIVE \DRAFTS) "/" Zwei)",
          R"(* LIST (\Archive) "/" Eins)"},
         {{"Alles", "papierkorb"}, {"Drei", "gesendet"}, {"Zwei", "entwuerfe"}, {"Eins", "archiv"}},
         "/"},
        {"nicht wählbar",
         {R"(* LIST (\Noselect \HasChildren) "/" Eltern)", R"(* LIST (\NonExistent) "/" Weg)",
          R"(* LIST (\NOSELECT) "/" Gross)", R"(* LIST () "/" Eltern/Kind)"},
         {{"Eltern", "", false}, {"Weg", "", false}, {"Gross", "", false}, {"Eltern/Kind", ""}},
         "/"},
        {"Zitate Literale und NIL",
         {"* LIST () \"/\" {9}\r\nA \"B\" \\ C", R"(* LIST (\Noselect) NIL Flach)",
          R"(* LIST () "/" "Tom &- Jerry")", R"(* LIST () "\\" "x\\y \"z\"")"},
         {{"A \"B\" \\ C", ""}, {"Flach", "", false}, {"Tom & Jerry", ""}, {"x\\y \"z\"", ""}},
         "\\"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        std::string liste;
        for (const auto& zeile : fall.liste)
            liste += zeile + "\r\n";
        Skriptserver server(
            skript({{{"wenn", "^LIST "}, {"dann", {{{"roh", liste}}, "{tag} OK"}}}}));
        auto imap = anmeldenBei(server);
        // The result keeps the order of the LIST lines. In the last case the quoted delimiter "\\"
        // is read as one backslash.
        EXPECT_EQ(vereinfacht(imap->ordner()), fall.erwartet);
        EXPECT_EQ(imap->trenner(), fall.trenner);
    }
}

TEST_F(ImapSkript, ZaehlerAusStatusUndFehlschlagendeStatus) {
    Skriptserver server(skript({
        {{"wenn", "^LIST "},
         {"dann",
          {{{"roh",
             "* LIST () \"/\" INBOX\r\n* LIST (\\Noselect) \"/\" Eltern\r\n"
             "* LIST () \"/\" Eltern/Kind\r\n* LIST () \"/\" Kaputt\r\n"}},
           "{tag} OK"}}},
        regel("^STATUS \"INBOX\"",
              {"* STATUS \"INBOX\" (MESSAGES 5 UNSEEN 2 UIDVALIDITY 1234)", "{tag} OK"}),
        regel("^STATUS \"Eltern/Kind\"",
              {"* STATUS \"Eltern/Kind\" (UIDVALIDITY 9 UNSEEN 0 MESSAGES 1)", "{tag} OK"}),
        regel("^STATUS \"Kaputt\"", {"{tag} NO [SERVERBUG] kaputt"}),
    }));
    auto imap = anmeldenBei(server);
    const auto ordner = imap->ordner();
    imap->abmelden();
    // Each folder gets one STATUS except Eltern, which is \Noselect. Kaputt's NO leaves zeros
    // instead of failing the listing, and the attribute order in an answer does not matter.
    ASSERT_THAT(ordner, SizeIs(4));
    EXPECT_EQ(ordner[0].anzahl, 5u);
    EXPECT_EQ(ordner[0].ungelesen, 2u);
    EXPECT_EQ(ordner[0].uidvalidity, 1234u);
    EXPECT_EQ(ordner[1].anzahl, 0u);
    EXPECT_EQ(ordner[2].anzahl, 1u);
    EXPECT_EQ(ordner[2].ungelesen, 0u);
    EXPECT_EQ(ordner[2].uidvalidity, 9u);
    EXPECT_EQ(ordner[3].name, "Kaputt");
    EXPECT_EQ(ordner[3].anzahl, 0u);
    EXPECT_EQ(ordner[3].uidvalidity, 0u);
    EXPECT_THAT(nachAnmeldung(server.befehle()),
                ElementsAre(R"(LIST "" "*")", R"(STATUS "INBOX" (MESSAGES UNSEEN UIDVALIDITY))",
                            R"(STATUS "Eltern/Kind" (MESSAGES UNSEEN UIDVALIDITY))",
                            R"(STATUS "Kaputt" (MESSAGES UNSEEN UIDVALIDITY))"));
}

TEST_F(ImapSkript, NamenMitUtf8Accept) {
    struct Fall {
        const char* name;
        std::vector<std::string> enable;  // the answer to ENABLE
        std::string create;               // the CREATE that goes out for "Entwürfe"
        std::string gelistet;             // how we read "Entw&APw-rfe" from the listing
    };
    // Only an ENABLED reply switches to raw UTF-8 in both directions; after it, a listed
    // "Entw&APw-rfe" is taken literally. A bare OK or a BAD keeps modified UTF-7.
    const std::vector<Fall> faelle{
        {"eingeschaltet",
         {"* ENABLED UTF8=ACCEPT", "{tag} OK"},
         "CREATE \"Entwürfe\"",
         "Entw&APw-rfe"},
        {"nicht bestätigt", {"{tag} OK"}, "CREATE \"Entw&APw-rfe\"", "Entwürfe"},
        {"abgelehnt", {"{tag} BAD nein"}, "CREATE \"Entw&APw-rfe\"", "Entwürfe"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Skriptserver server(skript({
            faehigkeitenRegel("IMAP4rev1 ENABLE UTF8=ACCEPT"),
            regel("^ENABLE UTF8=ACCEPT$", fall.enable),
            regel("^LIST ", {"* LIST () \"/\" \"Entw&APw-rfe\"", "{tag} OK"}),
        }));
        auto imap = anmeldenBei(server);
        imap->ordnerAnlegen("Entwürfe");
        const auto ordner = imap->ordner();
        ASSERT_THAT(ordner, SizeIs(1));
        EXPECT_EQ(ordner[0].name, fall.gelistet);
        imap->abmelden();
        EXPECT_THAT(nachAnmeldung(server.befehle()), Contains(fall.create));
    }
}

TEST_F(ImapSkript, UnkodierterNameReistUnveraendertZurueck) {
    // A server that ignores modified UTF-7 lists "Grüße" in raw UTF-8. Its modified UTF-7 form
    // names no folder there; the raw bytes, sent as a literal, do.
    Skriptserver server(skript({
        {{"wenn", "^LIST "}, {"dann", {{{"roh", "* LIST () \"/\" {7}\r\nGrüße\r\n"}}, "{tag} OK"}}},
        {{"wenn", "^STATUS \\{7\\}\r\nGrüße "},
         {"dann",
          {{{"roh", "* STATUS {7}\r\nGrüße (MESSAGES 2 UNSEEN 1 UIDVALIDITY 9)\r\n"}},
           "{tag} OK"}}},
        regel("^EXAMINE \"Gr&APwA3w-e\"$", {"{tag} NO [NONEXISTENT] Mailbox doesn't exist"}),
        regel("^EXAMINE \\{7\\}\r\nGrüße$", {"* 2 EXISTS", "{tag} OK [READ-ONLY]"}),
    }));
    // "Grüße" is 7 bytes, since ü and ß take two each. The client keeps the listed bytes and sends
    // them as a literal to STATUS and EXAMINE; the encoded form would hit the NONEXISTENT rule.
    auto imap = anmeldenBei(server);
    const auto ordner = imap->ordner();
    ASSERT_THAT(ordner, SizeIs(1));
    EXPECT_EQ(ordner[0].name, "Grüße");
    EXPECT_EQ(ordner[0].anzahl, 2u);
    EXPECT_EQ(ordner[0].ungelesen, 1u);
    EXPECT_EQ(imap->waehlen("Grüße", true).anzahl, 2u);
}

TEST_F(ImapSkript, OrdnerNochDaNachDemLoeschen) {
    Skriptserver server(skript({
        regel(R"(^LIST "" ""$)", {R"(* LIST (\Noselect) "/" "")", "{tag} OK"}),
        regel(R"(^LIST "" "Alt"$)", {R"(* LIST () "/" Alt)", "{tag} OK"}),
    }));
    // LIST "" "" supplies the separator, and a LIST for "Alt" still finds the folder, so
    // ordnerLoeschen throws even though DELETE went out.
    auto imap = anmeldenBei(server);
    EXPECT_EQ(imapFehlerVon([&] { imap->ordnerLoeschen("Alt"); }),
              "Der Mailserver hat den Ordner nicht gelöscht.");
    imap->abmelden();
    EXPECT_THAT(nachAnmeldung(server.befehle()), Contains(R"(DELETE "Alt")"));
}

// ---- Storage use -------------------------------------------------------------------------------

json listeZweiOrdner() {
    // Two selectable folders for the fallbacks that add up per-folder sizes.
    return {{"wenn", "^LIST "},
            {"dann", {{{"roh", "* LIST () \"/\" INBOX\r\n* LIST () \"/\" Leer\r\n"}}, "{tag} OK"}}};
}

TEST_F(ImapSkript, Speicher) {
    struct Fall {
        const char* name;
        std::vector<json> regeln;
        std::optional<imap::Speicher> erwartet;
    };
    // Worked: SIZE 1000 plus SIZE 234 gives the 1234 bytes expected below.
    const std::vector<json> statusMitGroesse(
        {regel("^STATUS \"INBOX\"",
               {"* STATUS \"INBOX\" (MESSAGES 2 UNSEEN 0 UIDVALIDITY 1 SIZE 1000)", "{tag} OK"}),
         regel("^STATUS \"Leer\"",
               {"* STATUS \"Leer\" (MESSAGES 0 UNSEEN 0 UIDVALIDITY 2 SIZE 234)", "{tag} OK"})});
    // Appends extra rules to a copy, so several cases can share the STATUS rules.
    auto mit = [](std::vector<json> regeln, const std::vector<json>& zusatz) {
        regeln.insert(regeln.end(), zusatz.begin(), zusatz.end());
        return regeln;
    };
    // STORAGE counts units of 1024 bytes, so 512 of 2048 means 524288 of 2097152. A limit of 0 or
    // a refused GETQUOTAROOT falls back to summing STATUS SIZE, with grenze 0. Without either
    // capability, each folder is opened and its RFC822.SIZE values are summed: 100 + 23 = 123,
    // skipping Leer, whose EXAMINE fails. A failing STATUS or a closed connection gives no value.
    const std::vector<Fall> faelle{
        {"Quota mit Grenze",
         {faehigkeitenRegel("IMAP4rev1 QUOTA STATUS=SIZE"),
          regel(R"(^GETQUOTAROOT "INBOX"$)",
                {"* QUOTAROOT INBOX \"\"", "* QUOTA \"\" (STORAGE 512 2048)", "{tag} OK"})},
         imap::Speicher{512 * 1024, 2048 * 1024}},
        {"Quota ohne Grenze zählt",
         mit({faehigkeitenRegel("IMAP4rev1 QUOTA STATUS=SIZE"),
              regel(R"(^GETQUOTAROOT "INBOX"$)",
                    {"* QUOTAROOT INBOX \"\"", "* QUOTA \"\" (STORAGE 512 0)", "{tag} OK"}),
              listeZweiOrdner()},
             statusMitGroesse),
         imap::Speicher{1234, 0}},
        {"Quota abgelehnt zählt",
         mit({faehigkeitenRegel("IMAP4rev1 QUOTA STATUS=SIZE"),
              regel("^GETQUOTAROOT", {"{tag} NO keine Quota"}), listeZweiOrdner()},
             statusMitGroesse),
         imap::Speicher{1234, 0}},
        {"ohne Quota mit Nachrichtengrößen",
         {faehigkeitenRegel("IMAP4rev1"), listeZweiOrdner(),
          regel("^STATUS \"INBOX\"",
                {"* STATUS \"INBOX\" (MESSAGES 2 UNSEEN 0 UIDVALIDITY 1)", "{tag} OK"}),
          regel("^STATUS \"Leer\"",
                {"* STATUS \"Leer\" (MESSAGES 0 UNSEEN 0 UIDVALIDITY 2)", "{tag} OK"}),
          regel("^EXAMINE \"INBOX\"", {"* 2 EXISTS", "{tag} OK [READ-ONLY]"}),
          regel("^EXAMINE \"Leer\"", {"{tag} NO leere Ordner werden nicht geöffnet"}),
          regel(R"(^FETCH 1:\* \(RFC822.SIZE\)$)",
                {"* 1 FETCH (RFC822.SIZE 100)", "* 2 FETCH (RFC822.SIZE 23)", "{tag} OK"})},
         imap::Speicher{123, 0}},
        {"Zählen scheitert",
         {faehigkeitenRegel("IMAP4rev1 STATUS=SIZE"), listeZweiOrdner(),
          regel("^STATUS", {"{tag} NO kaputt"})},
         std::nullopt},
        {"Verbindung bricht ab",
         {faehigkeitenRegel("IMAP4rev1 QUOTA"),
          {{"wenn", "^GETQUOTAROOT"}, {"dann", {{{"schliessen", 1}}}}}},
         std::nullopt},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Skriptserver server(skript(fall.regeln));
        auto imap = anmeldenBei(server);
        const auto speicher = imap->speicher();
        // speicher reports failure as an empty optional, not as an exception.
        ASSERT_EQ(speicher.has_value(), fall.erwartet.has_value());
        if (speicher) {
            EXPECT_EQ(speicher->belegt, fall.erwartet->belegt);
            EXPECT_EQ(speicher->grenze, fall.erwartet->grenze);
        }
    }
}

TEST_F(ImapSkript, LokaleAdresseNurMitErlaubnis) {
    Skriptserver server(skript({}));
    auto ziel = server.ziel();
    ziel.lokalErlaubt = false;
    {
        Imap imap(ziel);
        // The error text is ignored here. What counts is that this client's connection is refused,
        // so the server only ever sees the second one.
        imapFehlerVon([&] { imap.anmelden("benutzer", "kennwort"); });
    }
    ziel.lokalErlaubt = true;
    Imap imap(ziel);
    imap.anmelden("benutzer", "kennwort");
    imap.abmelden();
    // The first connection the server saw is the allowed one.
    EXPECT_THAT(server.befehle(), AllOf(Contains(StartsWith("LOGIN ")), Contains("LOGOUT")));
}

}  // namespace
}  // namespace nevlo::imaptest

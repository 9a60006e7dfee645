// Messages on the real Dovecot, on both instances, checked through imaplib: appending with flags
// and dates, whole messages, searching, the flags of a folder, header summaries, setting flags,
// copying, moving and deleting (with and without MOVE and UIDPLUS), storage use.
#include "Imap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ImapTestHilfen.h"

namespace nevlo::imaptest {
namespace {

using nlohmann::json;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;

// Each TEST_P runs once against the full instance and once against the reduced one; instanzName
// turns the parameter into the suffix.
class ImapNachrichten : public DovecotTest, public testing::WithParamInterface<Instanz> {};

std::string instanzName(const testing::TestParamInfo<Instanz>& info) {
    return info.param == Instanz::voll ? "voll" : "knapp";
}

// Returns UIDs in listing order, which nachrichten() gives ascending.
std::vector<std::uint32_t> uidsVon(const json& liste) {
    std::vector<std::uint32_t> uids;
    for (const auto& n : liste)
        uids.push_back(n.at("uid").get<std::uint32_t>());
    return uids;
}

// A message of about 300 KB with 8-bit text and lines that look like protocol.
std::string grosseNachricht() {
    std::string inhalt;
    // Writes 6000 lines of about 48 bytes each. Text such as "{5}", "* OK" and "G0001 NO {12}"
    // looks like IMAP literals and responses inside the body, so the round trip below proves these
    // bytes are carried as data.
    for (int i = 0; i < 6000; ++i)
        inhalt += "Zeile " + std::to_string(i) + ": Grüße, {5}\r\n) * OK G0001 NO {12}\r\n";
    return testnachricht("groß", inhalt,
                         "Content-Type: text/plain; charset=utf-8\r\n"
                         "Content-Transfer-Encoding: 8bit\r\n");
}

TEST_P(ImapNachrichten, AblegenLesenUndFlaggenDerNachricht) {
    struct Fall {
        const char* name;
        std::string text;
        std::optional<std::string> flaggen;  // nullopt: the default
        std::string datum;
        std::vector<std::string> erwarteteFlaggen;
    };
    const std::vector<Fall> faelle{
        {"Standard", testnachricht("Standard"), std::nullopt, "", {"\\Seen"}},
        {"Flaggen und Datum",
         testnachricht("Datum"),
         "\\Flagged \\Answered",
         "01-Jan-2020 10:00:00 +0100",
         {"\\Answered", "\\Flagged"}},
        {"leere Flaggenliste", testnachricht("leer"), "", "", {}},
        {"Schlüsselwort", testnachricht("Etikett"), "$Etikett \\Seen", "", {"$Etikett", "\\Seen"}},
        {"groß", grosseNachricht(), "", "24-Dec-2023 18:00:00 +0000", {}},
        // The date may come from another server: a quote in it must not reach the command.
        {"Datum mit Anführungszeichen",
         testnachricht("Zitat"),
         "",
         "01-Jan-2020 10:00:00 +0100\" (\\Deleted)",
         {}},
    };
    const auto postfach = frischesPostfach();
    auto imap = angemeldet(postfach, GetParam());
    // The cases are appended in this order into an empty INBOX, so abgelegt[i] and faelle[i] are
    // the same message.
    for (const auto& fall : faelle) {
        // Without flags, ablegen uses its own default, which the "Standard" case expects to be
        // \Seen. With flags, even an empty string, exactly those flags are stored.
        if (fall.flaggen) {
            imap->ablegen("INBOX", fall.text, *fall.flaggen, fall.datum);
        } else {
            imap->ablegen("INBOX", fall.text);
        }
    }
    const auto abgelegt = nachrichten(postfach, "INBOX");
    ASSERT_THAT(abgelegt, SizeIs(faelle.size()));
    // Case 1's internal date comes back in UTC: the +0100 clock time reads one hour earlier at
    // +0000.
    EXPECT_EQ(abgelegt[1]["datum"], "01-Jan-2020 09:00:00 +0000");
    // Case 4 was given in UTC already and returns unchanged, even for the large message.
    EXPECT_EQ(abgelegt[4]["datum"], "24-Dec-2023 18:00:00 +0000");

    EXPECT_EQ(imap->waehlen("INBOX", false).anzahl, faelle.size());
    for (std::size_t i = 0; i < faelle.size(); ++i) {
        const auto& fall = faelle[i];
        SCOPED_TRACE(fall.name);
        const auto& nachricht = abgelegt[i];
        const auto uid = nachricht["uid"].get<std::int64_t>();
        EXPECT_EQ(nachricht["text"], fall.text);
        EXPECT_EQ(flaggenOhneRecent(nachricht), fall.erwarteteFlaggen);

        // roh must return exactly the appended bytes, including the 8-bit body of the large
        // message.
        EXPECT_EQ(imap->roh(uid), fall.text);
        const auto [datum, flaggen] = imap->datumUndFlaggen(uid);
        EXPECT_EQ(datum, nachricht["datum"]);
        EXPECT_EQ(sortierteWorte(flaggen), fall.erwarteteFlaggen);
        // flaggenVon reports only \Seen, \Flagged and \Answered. For the "Schlüsselwort" case, the
        // expected {$Etikett, \Seen} shrinks to {\Seen}.
        std::vector<std::string> drei;
        for (const auto& flagge : fall.erwarteteFlaggen) {
            if (flagge == "\\Seen" || flagge == "\\Flagged" || flagge == "\\Answered")
                drei.push_back(flagge);
        }
        EXPECT_EQ(sortierteWorte(imap->flaggenVon(uid)), drei);
    }
    // Reading changed no flag.
    const auto danach = nachrichten(postfach, "INBOX");
    for (std::size_t i = 0; i < faelle.size(); ++i)
        EXPECT_EQ(flaggenOhneRecent(danach[i]), faelle[i].erwarteteFlaggen) << faelle[i].name;

    // A fresh mailbox holding six messages has no UID 999.
    EXPECT_EQ(imapFehlerVon([&] { (void)imap->roh(999); }), "Nachricht nicht gefunden");
    // Dovecot refuses before the message is sent.
    EXPECT_EQ(imapFehlerVon([&] { imap->ablegen("Gibt es nicht", testnachricht("x")); }),
              "Ablegen abgelehnt");
    imap->abmelden();
}

// Five messages: 1 \Seen, 2 none, 3 \Seen \Flagged, 4 \Answered, 5 none.
void fuenfNachrichten(const Postfach& postfach) {
    // One imaplib connection appends all five in order into a fresh INBOX, so their UIDs are 1 to
    // 5, matching the numbering above.
    const std::vector<std::string> flaggen{"(\\Seen)", "", "(\\Seen \\Flagged)", "(\\Answered)",
                                           ""};
    json schritte = json::array();
    for (std::size_t i = 0; i < flaggen.size(); ++i) {
        schritte.push_back({{"tat", "ablegen"},
                            {"ordner", "INBOX"},
                            {"text", testnachricht("Nummer " + std::to_string(i + 1))},
                            {"flaggen", flaggen[i]}});
    }
    blick(postfach, schritte);
}

TEST_P(ImapNachrichten, SucheUndFlaggenListe) {
    const auto postfach = frischesPostfach();
    fuenfNachrichten(postfach);
    auto imap = angemeldet(postfach, GetParam());
    const auto auswahl = imap->waehlen("INBOX", false);
    EXPECT_THAT(imap->suche("ALL"), ElementsAre(1u, 2u, 3u, 4u, 5u));
    EXPECT_THAT(imap->suche("UNSEEN"), ElementsAre(2u, 4u, 5u));
    // suche answers with UIDs: "UID *" is the highest, 5, and "UNSEEN UID 5:*" narrows the unseen
    // 2, 4 and 5 down to 5.
    EXPECT_THAT(imap->suche("UID *"), ElementsAre(5u));
    EXPECT_THAT(imap->suche("UNSEEN UID 5:*"), ElementsAre(5u));
    EXPECT_THAT(imap->suche("SUBJECT \"Nummer 3\""), ElementsAre(3u));
    EXPECT_THAT(imap->suche("SUBJECT gibtesnicht"), IsEmpty());
    // An unknown criterion must raise ImapFehler with some text rather than return an empty list.
    EXPECT_THAT(imapFehlerVon([&] { (void)imap->suche("KEIN KRITERIUM"); }), Not(IsEmpty()));

    // flaggenListe takes the message count from the selection. The bools become 0 or 1 in the
    // unsigned vectors compared below.
    const auto liste = imap->flaggenListe(auswahl.anzahl);
    std::vector<std::vector<unsigned>> stand;
    for (const auto& f : liste)
        stand.push_back({f.uid, f.gelesen, f.wichtig, f.beantwortet});
    EXPECT_THAT(stand, ElementsAre(ElementsAre(1u, 1u, 0u, 0u), ElementsAre(2u, 0u, 0u, 0u),
                                   ElementsAre(3u, 1u, 1u, 0u), ElementsAre(4u, 0u, 0u, 1u),
                                   ElementsAre(5u, 0u, 0u, 0u)));

    EXPECT_EQ(imap->waehlen("Archive", false).anzahl, 0u);
    EXPECT_THAT(imap->flaggenListe(0), IsEmpty());
    imap->abmelden();
}

TEST_P(ImapNachrichten, KopfListe) {
    const auto postfach = frischesPostfach();
    const std::string nachricht1 =
        "From: =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <joerg@example.test>\r\n"
        "To: a@example.test, \"B, C\" <bc@example.test>\r\n"
        "Cc: Dora <dora@example.test>\r\n"
        "Reply-To: antwort@example.test\r\n"
        "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus\r\n"
        " Berlin\r\n"
        "Date: Tue, 02 Mar 2021 10:00:00 +0100\r\n"
        "Message-ID: <eins@example.test>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"grenze\"\r\n"
        "\r\n"
        "--grenze\r\nContent-Type: text/plain\r\n\r\nText\r\n--grenze--\r\n";
    const std::string nachricht2 =
        "From: ohne-datum@example.test\r\nTo: a@example.test\r\nSubject: ohne Datum\r\n"
        "Content-Type: text/plain\r\n\r\nText\r\n";
    const std::string nachricht3 =
        "From: pdf@example.test\r\nSubject: Rechnung\r\nDate: Sat, 5 Feb 2022 09:30:00 +0100\r\n"
        "Content-Type: application/pdf\r\n\r\nJVBERi0=\r\n";
    // Appended through imaplib, so the client under test only reads. nachricht2 has no Date header
    // but an explicit internal date; nachricht3 has a Date header but no To.
    ablegenPerBlick(postfach, "INBOX", nachricht1, "(\\Seen \\Flagged)");
    ablegenPerBlick(postfach, "INBOX", nachricht2, "(\\Answered)", "05-Feb-2022 08:30:00 +0000");
    ablegenPerBlick(postfach, "INBOX", nachricht3);
    const auto vorher = nachrichten(postfach, "INBOX");

    auto imap = angemeldet(postfach, GetParam());
    imap->waehlen("INBOX", false);
    // UIDs are requested out of order, with UID 2 twice and the nonexistent UID 0. Keyed by UID,
    // the result must hold only 1, 2 and 3.
    const std::vector<std::int64_t> uids{3, 1, 2, 2, 0};
    std::map<std::uint32_t, imap::Kopf> koepfe;
    for (auto& kopf : imap->kopfListe(uids))
        koepfe[kopf.uid] = kopf;
    imap->abmelden();
    ASSERT_THAT(koepfe, SizeIs(3));

    const auto& k1 = koepfe[1];
    EXPECT_EQ(k1.von, (mime::Adresse{"Jörg Müller", "joerg@example.test"}));
    // The quoted display name "B, C" stays one address despite its comma.
    EXPECT_THAT(k1.an, ElementsAre(mime::Adresse{"", "a@example.test"},
                                   mime::Adresse{"B, C", "bc@example.test"}));
    EXPECT_THAT(k1.cc, ElementsAre(mime::Adresse{"Dora", "dora@example.test"}));
    // Encoded words are decoded, and the folded continuation line is joined with one space.
    EXPECT_EQ(k1.betreff, "Grüße aus Berlin");
    // Gives seconds since the epoch of the Date header, with its +0100 offset applied.
    EXPECT_EQ(k1.datum, 1614675600);
    EXPECT_EQ(k1.messageId, "<eins@example.test>");
    EXPECT_TRUE(k1.gelesen);
    EXPECT_TRUE(k1.wichtig);
    EXPECT_FALSE(k1.beantwortet);
    // multipart/mixed counts as having an attachment; plain text, as in message 2, does not.
    EXPECT_TRUE(k1.anhang);
    // groesse must equal the size imaplib reports for the same message.
    EXPECT_EQ(k1.groesse, vorher[0]["groesse"].get<std::uint64_t>());

    const auto& k2 = koepfe[2];
    EXPECT_EQ(k2.von, (mime::Adresse{"", "ohne-datum@example.test"}));
    EXPECT_EQ(k2.betreff, "ohne Datum");
    // Without a Date header, the internal date given when appending is used.
    EXPECT_EQ(k2.datum, 1644049800) << "das interne Datum";
    EXPECT_EQ(k2.messageId, "");
    EXPECT_FALSE(k2.gelesen);
    EXPECT_TRUE(k2.beantwortet);
    EXPECT_FALSE(k2.anhang);
    EXPECT_EQ(k2.groesse, vorher[1]["groesse"].get<std::uint64_t>());

    const auto& k3 = koepfe[3];
    EXPECT_THAT(k3.an, IsEmpty());
    // Message 3's Date header at +0100 is the same instant as message 2's internal date at +0000,
    // one clock hour apart, so both give the same number.
    EXPECT_EQ(k3.datum, 1644049800);
    // A single non-text part such as application/pdf also counts as an attachment.
    EXPECT_TRUE(k3.anhang);
    EXPECT_FALSE(k3.gelesen);

    // Fetching headers must not mark messages \Seen or change any other flag.
    const auto nachher = nachrichten(postfach, "INBOX");
    for (std::size_t i = 0; i < nachher.size(); ++i)
        EXPECT_EQ(flaggenOhneRecent(nachher[i]), flaggenOhneRecent(vorher[i])) << i;
}

TEST_P(ImapNachrichten, FlaggenSetzenUndLoeschen) {
    const auto postfach = frischesPostfach();
    fuenfNachrichten(postfach);
    auto imap = angemeldet(postfach, GetParam());
    imap->waehlen("INBOX", false);
    // Traced from the five starting messages: 1 loses \Seen and ends empty, 2 gains \Flagged and
    // \Seen, 3 keeps only \Flagged, 4 adds \Flagged to \Answered, and 5 gets the keyword.
    imap->flaggen(std::vector<std::int64_t>{2, 4}, "\\Flagged", true);
    imap->flaggen(std::vector<std::int64_t>{2}, "\\Seen", true);
    imap->flaggen(std::vector<std::int64_t>{1, 3}, "\\Seen", false);
    imap->flaggen(std::vector<std::int64_t>{5}, "$Etikett", true);
    imap->abmelden();
    const auto liste = nachrichten(postfach, "INBOX");
    ASSERT_THAT(liste, SizeIs(5));
    EXPECT_THAT(flaggenOhneRecent(liste[0]), IsEmpty());
    EXPECT_THAT(flaggenOhneRecent(liste[1]), ElementsAre("\\Flagged", "\\Seen"));
    EXPECT_THAT(flaggenOhneRecent(liste[2]), ElementsAre("\\Flagged"));
    EXPECT_THAT(flaggenOhneRecent(liste[3]), ElementsAre("\\Answered", "\\Flagged"));
    EXPECT_THAT(flaggenOhneRecent(liste[4]), ElementsAre("$Etikett"));
}

TEST_P(ImapNachrichten, Kopieren) {
    const auto postfach = frischesPostfach();
    fuenfNachrichten(postfach);
    auto imap = angemeldet(postfach, GetParam());
    imap->ordnerAnlegen("Entwürfe");
    imap->waehlen("INBOX", false);
    imap->kopieren(std::vector<std::int64_t>{1, 3}, "Archive");
    imap->kopieren(std::vector<std::int64_t>{5}, "Entwürfe");
    // The server's own reason reaches the error text.
    EXPECT_THAT(
        imapFehlerVon([&] { imap->kopieren(std::vector<std::int64_t>{1}, "Gibt es nicht"); }),
        HasSubstr("doesn't exist"));
    imap->abmelden();

    const auto quelle = nachrichten(postfach, "INBOX");
    ASSERT_THAT(quelle, SizeIs(5));
    // Unlike moving without MOVE, copying leaves no \Deleted on the sources.
    for (const auto& n : quelle)
        EXPECT_THAT(flaggenOhneRecent(n), Not(Contains("\\Deleted")));
    const auto archiv = nachrichten(postfach, "Archive");
    ASSERT_THAT(archiv, SizeIs(2));
    EXPECT_EQ(archiv[0]["text"], quelle[0]["text"]);
    EXPECT_EQ(archiv[1]["text"], quelle[2]["text"]);
    // Flags travel with the copy: message 3 keeps \Seen and \Flagged.
    EXPECT_EQ(flaggenOhneRecent(archiv[1]), flaggenOhneRecent(quelle[2]));
    // The folder was created under its UTF-8 name and is read back through the wire form from the
    // encoding table.
    const auto entwuerfe = nachrichten(postfach, "Entw&APw-rfe");
    ASSERT_THAT(entwuerfe, SizeIs(1));
    EXPECT_EQ(entwuerfe[0]["text"], quelle[4]["text"]);
}

INSTANTIATE_TEST_SUITE_P(Instanzen, ImapNachrichten, testing::Values(Instanz::voll, Instanz::knapp),
                         instanzName);

// Not parameterised, because the two instances must end in different states.
class ImapEntfernen : public DovecotTest {};

// INBOX with m1 … m4; m4 carries \Deleted from another client, which only an EXPUNGE of every
// deleted message would take away.
Postfach vierNachrichten() {
    const auto postfach = frischesPostfach();
    json schritte = json::array();
    for (int i = 1; i <= 4; ++i) {
        schritte.push_back({{"tat", "ablegen"},
                            {"ordner", "INBOX"},
                            {"text", testnachricht("m" + std::to_string(i))},
                            {"flaggen", i == 4 ? "(\\Deleted)" : ""}});
    }
    blick(postfach, schritte);
    return postfach;
}

// The UIDs of INBOX, and those among them flagged \Deleted.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> posteingang(
    const Postfach& postfach) {
    // Both lists are in ascending UID order, since nachrichten() returns them that way.
    const auto liste = nachrichten(postfach, "INBOX");
    std::vector<std::uint32_t> geloescht;
    for (const auto& n : liste) {
        for (const auto& flagge : n["flaggen"]) {
            if (flagge == "\\Deleted") geloescht.push_back(n["uid"].get<std::uint32_t>());
        }
    }
    return {uidsVon(liste), geloescht};
}

TEST_F(ImapEntfernen, MitMoveUndUidplus) {
    const auto postfach = vierNachrichten();
    auto imap = angemeldet(postfach, Instanz::voll);
    imap->waehlen("INBOX", false);

    // With MOVE, UID 1 leaves INBOX at once and arrives in Archive without \Deleted; UID 4 keeps
    // the flag another client set.
    imap->verschieben(std::vector<std::int64_t>{1}, "Archive");
    EXPECT_EQ(posteingang(postfach),
              (std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>{{2, 3, 4}, {4}}));
    const auto archiv = nachrichten(postfach, "Archive");
    ASSERT_THAT(archiv, SizeIs(1));
    EXPECT_THAT(archiv[0]["text"].get<std::string>(), HasSubstr("Subject: m1"));
    EXPECT_THAT(flaggenOhneRecent(archiv[0]), Not(Contains("\\Deleted")));

    // Each call removes only the named UID here. UID 4 survives both, so neither call expunges
    // every deleted message.
    imap->endgueltigLoeschen(std::vector<std::int64_t>{2});
    EXPECT_EQ(posteingang(postfach).first, (std::vector<std::uint32_t>{3, 4}));
    imap->weg(std::vector<std::int64_t>{3});
    EXPECT_EQ(posteingang(postfach).first, (std::vector<std::uint32_t>{4}))
        << "die von anderen gelöschte Nachricht bleibt";
    imap->abmelden();
}

TEST_F(ImapEntfernen, OhneMoveUndUidplus) {
    const auto postfach = vierNachrichten();
    auto imap = angemeldet(postfach, Instanz::knapp);
    imap->waehlen("INBOX", false);

    // Without MOVE, the message is copied and the source is only flagged: INBOX keeps 1 to 4, with
    // 1 and 4 deleted.
    imap->verschieben(std::vector<std::int64_t>{1}, "Archive");
    EXPECT_EQ(
        posteingang(postfach),
        (std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>{{1, 2, 3, 4}, {1, 4}}));
    const auto archiv = nachrichten(postfach, "Archive");
    ASSERT_THAT(archiv, SizeIs(1));
    EXPECT_THAT(archiv[0]["text"].get<std::string>(), HasSubstr("Subject: m1"));
    EXPECT_THAT(flaggenOhneRecent(archiv[0]), Not(Contains("\\Deleted")));

    // Without UIDPLUS this only adds \Deleted, so 2 joins 1 and 4.
    imap->endgueltigLoeschen(std::vector<std::int64_t>{2});
    EXPECT_EQ(posteingang(postfach),
              (std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>{{1, 2, 3, 4},
                                                                                 {1, 2, 4}}));
    // Only this one falls back to a plain EXPUNGE, which takes every deleted message.
    imap->weg(std::vector<std::int64_t>{3});
    // The plain EXPUNGE removes 3 along with 1, 2 and the other client's 4, leaving INBOX empty.
    EXPECT_THAT(posteingang(postfach).first, IsEmpty());
    imap->abmelden();
}

class ImapSpeicher : public DovecotTest {};

// Two messages in INBOX, one in Archive; their total size.
std::uint64_t dreiNachrichten(const Postfach& postfach) {
    // Sizes are summed as the server reports them, so the sum is the figure speicher() must reach
    // when there is no limit.
    ablegenPerBlick(postfach, "INBOX", testnachricht("eins", std::string(3000, 'x') + "\r\n"));
    ablegenPerBlick(postfach, "INBOX", testnachricht("zwei"));
    ablegenPerBlick(postfach, "Archive", testnachricht("drei", std::string(5000, 'y') + "\r\n"));
    std::uint64_t summe = 0;
    for (const auto* ordner : {"INBOX", "Archive"}) {
        for (const auto& n : nachrichten(postfach, ordner))
            summe += n["groesse"].get<std::uint64_t>();
    }
    return summe;
}

TEST_F(ImapSpeicher, QuotaMitGrenze) {
    // A quota of 2048 KB, so grenze must be 2048 × 1024 = 2097152 bytes.
    const auto postfach = frischesPostfach(2048);
    dreiNachrichten(postfach);
    // The first number of the oracle's first quota entry is the used storage in units of 1024
    // bytes, converted to bytes below.
    const auto quota = blick1(postfach, {{"tat", "quota"}});
    ASSERT_THAT(quota, SizeIs(1));
    auto imap = angemeldet(postfach, Instanz::voll);
    const auto speicher = imap->speicher();
    ASSERT_TRUE(speicher.has_value());
    EXPECT_EQ(speicher->belegt, quota[0][0].get<std::uint64_t>() * 1024);
    EXPECT_GT(speicher->belegt, 0u);
    EXPECT_EQ(speicher->grenze, 2048u * 1024);
    imap->abmelden();
}

TEST_F(ImapSpeicher, OhneGrenzeWirdGezaehlt) {
    // Quota 0 is no limit: Dovecot reports no STORAGE, so the full instance counts with
    // STATUS=SIZE and the reduced one from the message sizes.
    const auto postfach = frischesPostfach(0);
    const auto summe = dreiNachrichten(postfach);
    // Both instances must arrive at the same sum, although they count it in different ways.
    for (const auto instanz : {Instanz::voll, Instanz::knapp}) {
        SCOPED_TRACE(instanz == Instanz::voll ? "voll" : "knapp");
        auto imap = angemeldet(postfach, instanz);
        const auto speicher = imap->speicher();
        ASSERT_TRUE(speicher.has_value());
        EXPECT_EQ(speicher->belegt, summe);
        EXPECT_EQ(speicher->grenze, 0u);
        imap->abmelden();
    }
}

TEST_F(ImapSpeicher, ZaehlenLaesstDenGewaehltenOrdnerStehen) {
    // Counting without STATUS=SIZE opens every folder with messages; the folder the caller
    // selected must still be the one later commands work on.
    const auto postfach = frischesPostfach();
    dreiNachrichten(postfach);
    auto imap = angemeldet(postfach, Instanz::knapp);
    imap->waehlen("INBOX", false);
    ASSERT_TRUE(imap->speicher().has_value());
    // Archive's only message also has UID 1, so if counting had left Archive selected, this would
    // flag that message and the INBOX check would fail.
    imap->flaggen(std::vector<std::int64_t>{1}, "\\Flagged", true);
    imap->abmelden();
    EXPECT_THAT(flaggenOhneRecent(nachrichten(postfach, "INBOX")[0]), Contains("\\Flagged"));
}

}  // namespace
}  // namespace nevlo::imaptest

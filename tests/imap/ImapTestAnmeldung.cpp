// Connecting and signing in to the real Dovecot: certificates over STARTTLS and TLS from the first
// byte, wrong host names, self-signed certificates, wrong passwords, the capabilities of both
// instances.
#include "Imap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImapTestHilfen.h"

namespace nevlo::imaptest {
namespace {

using testing::Contains;
using testing::Field;
using testing::HasSubstr;
using testing::StartsWith;

// DovecotTest's SetUp skips or fails the test without the services and makes the program trust the
// test CA, which the certificate cases rely on.
class ImapAnmeldung : public DovecotTest {};

struct ZertifikatFall {
    const char* name;
    std::string host;
    bool ssl;  // TLS from the first byte, else STARTTLS
    // Controls whether the certificate and its host name are checked. The last three cases show
    // that turning this off accepts both faults.
    bool pruefen;
    std::string fehler;  // "" when the login must succeed; else the start of the error text
};

TEST_F(ImapAnmeldung, Zertifikate) {
    const auto name = umgebung("NEVLO_TEST_IMAP_NAME");
    const auto falsch = umgebung("NEVLO_TEST_IMAP_FALSCH_HOST");
    const auto selbst = umgebung("NEVLO_TEST_IMAP_SELBST_HOST");
    // The cases expect TLS from the first byte to fail while connecting, whereas STARTTLS fails
    // with its own message.
    const std::string keineVerbindung = "Keine Verbindung zum Mailserver (";
    const std::vector<ZertifikatFall> faelle{
        {"STARTTLS", name, false, true, ""},
        {"TLS", name, true, true, ""},
        {"STARTTLS fremder Name", falsch, false, true, "STARTTLS fehlgeschlagen"},
        {"TLS fremder Name", falsch, true, true, keineVerbindung},
        {"STARTTLS selbst signiert", selbst, false, true, "STARTTLS fehlgeschlagen"},
        {"TLS selbst signiert", selbst, true, true, keineVerbindung},
        {"STARTTLS selbst signiert ohne Prüfung", selbst, false, false, ""},
        {"TLS selbst signiert ohne Prüfung", selbst, true, false, ""},
        {"TLS fremder Name ohne Prüfung", falsch, true, false, ""},
    };
    // One mailbox serves all nine cases; each case opens its own connection and logs out again on
    // success.
    const auto postfach = frischesPostfach();
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        ImapZiel ziel{
            .host = fall.host,
            .port = std::atoi(
                umgebung(fall.ssl ? "NEVLO_TEST_IMAP_SSL_PORT" : "NEVLO_TEST_IMAP_PORT").c_str()),
            .sicher = fall.ssl ? "ssl" : "starttls",
            .frist = 20,
            .pruefen = fall.pruefen,
            .lokalErlaubt = true};
        Imap imap(ziel);
        if (fall.fehler.empty()) {
            imap.anmelden(postfach.benutzer, postfach.kennwort);
            // A folder list containing an inbox role proves that the session works beyond the
            // login.
            EXPECT_THAT(imap.ordner(), Contains(Field(&imap::Ordner::rolle, "posteingang")));
            imap.abmelden();
        } else {
            EXPECT_THAT(imapFehlerVon([&] { imap.anmelden(postfach.benutzer, postfach.kennwort); }),
                        StartsWith(fall.fehler));
        }
    }
}

TEST_F(ImapAnmeldung, OhneVerschluesselung) {
    const auto postfach = frischesPostfach();
    auto ziel = dovecotZiel();
    // Uses plaintext on the ordinary port. A fresh mailbox's INBOX holds no messages.
    ziel.sicher = "keine";
    Imap imap(ziel);
    imap.anmelden(postfach.benutzer, postfach.kennwort);
    EXPECT_EQ(imap.waehlen("INBOX", true).anzahl, 0u);
    imap.abmelden();
}

TEST_F(ImapAnmeldung, FalschesKennwort) {
    const auto postfach = frischesPostfach();
    // Both instances share the mailboxes, so each must refuse the same wrong password the same
    // way. The server's own text is kept apart from the user-facing message.
    for (const auto instanz : {Instanz::voll, Instanz::knapp}) {
        Imap imap(dovecotZiel(instanz));
        try {
            imap.anmelden(postfach.benutzer, postfach.kennwort + "x");
            ADD_FAILURE() << "angemeldet";
        } catch (const AnmeldeFehler& fehler) {
            EXPECT_STREQ(fehler.what(), "Benutzername oder Kennwort falsch");
            EXPECT_THAT(fehler.server, HasSubstr("Authentication failed"));
            EXPECT_FALSE(fehler.webalert);
        }
    }
}

TEST_F(ImapAnmeldung, FaehigkeitenBeiderInstanzen) {
    const auto postfach = frischesPostfach();
    const auto voll = angemeldet(postfach, Instanz::voll);
    const auto knapp = angemeldet(postfach, Instanz::knapp);
    // Capabilities match as whole words regardless of case: "status=size" counts like
    // "STATUS=SIZE", while the prefix "MOV" does not match "MOVE".
    for (const auto* wort : {"MOVE", "UIDPLUS", "QUOTA", "STATUS=SIZE", "status=size"}) {
        SCOPED_TRACE(wort);
        EXPECT_TRUE(voll->kann(wort));
        EXPECT_FALSE(knapp->kann(wort));
    }
    EXPECT_TRUE(knapp->kann("imap4rev1"));
    EXPECT_FALSE(voll->kann("MOV"));
    voll->abmelden();
    knapp->abmelden();
}

}  // namespace
}  // namespace nevlo::imaptest

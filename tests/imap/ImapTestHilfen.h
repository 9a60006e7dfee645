#pragma once

// Shared by the tests of the IMAP client: fresh mailboxes on the Dovecot of tests/dienste/, the
// imaplib oracle (imapblick.py) that checks what the server really holds, and the scripted server
// (skriptserver.py) for what Dovecot will not do on demand.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Imap.h"
#include "hilfen/Testhilfen.h"

namespace nevlo::imaptest {

std::string umgebung(const char* name);

// Checks that the services run and lets the program trust the test CA.
class DovecotTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The two Dovecot instances: `voll` with every capability and quota, `knapp` without MOVE,
// UIDPLUS, QUOTA and STATUS=SIZE. They share the mailboxes.
enum class Instanz { voll, knapp };

struct Postfach {
    std::string benutzer;
    std::string kennwort;
};

// A mailbox no other test uses, created at its first login; `quotaKb` gives it a quota of its own
// (0: no limit).
Postfach frischesPostfach(std::optional<int> quotaKb = std::nullopt);

// Dovecot under its certificate name, STARTTLS, local addresses allowed.
ImapZiel dovecotZiel(Instanz instanz = Instanz::voll);
// A signed-in client.
std::unique_ptr<Imap> angemeldet(const Postfach& postfach, Instanz instanz = Instanz::voll);

// Runs the steps (see imapblick.py) on one imaplib connection to the full instance and returns
// one result per step. A step the server refused fails the test unless `fehlerErlaubt`.
nlohmann::json blick(const Postfach& postfach, const nlohmann::json& schritte,
                     bool fehlerErlaubt = false);
nlohmann::json blick1(const Postfach& postfach, const nlohmann::json& schritt,
                      bool fehlerErlaubt = false);
// The wire names of LIST "" "*", in listing order.
std::vector<std::string> drahtnamen(const Postfach& postfach);
// The messages of a folder (wire name), ascending by UID: uid, flaggen, datum, groesse, text.
nlohmann::json nachrichten(const Postfach& postfach, const std::string& ordner);
// The flags of a message without \Recent, sorted.
std::vector<std::string> flaggenOhneRecent(const nlohmann::json& nachricht);
// Appends `text` through imaplib; flags as "(\Seen)" or "" for none.
void ablegenPerBlick(const Postfach& postfach, const std::string& ordner, const std::string& text,
                     const std::string& flaggen = "", const std::string& datum = "");

// A small RFC 5322 message with CRLF line ends.
std::string testnachricht(const std::string& betreff, const std::string& inhalt = "Hallo.\r\n",
                          const std::string& zusatzKopf = "");

// The words of `text` split at blanks, sorted: flag lists whose order the server decides.
std::vector<std::string> sortierteWorte(const std::string& text);

// Runs `code` and returns the what() of the ImapFehler it throws; the test fails if it throws
// none. An AnmeldeFehler counts only with `anmeldung`.
template <typename Code>
std::string imapFehlerVon(Code code, bool anmeldung = false) {
    try {
        code();
    } catch (const AnmeldeFehler& fehler) {
        if (!anmeldung) ADD_FAILURE() << "AnmeldeFehler statt ImapFehler: " << fehler.what();
        return fehler.what();
    } catch (const ImapFehler& fehler) {
        return fehler.what();
    }
    ADD_FAILURE() << "kein ImapFehler";
    return {};
}

// The scripted server (skriptserver.py, its comment describes the script). Killed at the end of
// the test.
class Skriptserver {
public:
    // `zertifikat`: "localhost", "falsch" or "selbst" from the test CA's folder, for scripts that
    // start TLS.
    explicit Skriptserver(const nlohmann::json& skript, const std::string& zertifikat = "");
    int port() const { return port_; }
    // The client of a connection to this server: plaintext, `frist` seconds, local allowed.
    ImapZiel ziel(int frist = 10) const;
    // The commands (without tags) of the next connection, up to its end; waits for that end.
    std::vector<std::string> befehle();
    // Wrong tags the server saw so far (read with befehle()).
    const std::vector<std::string>& fehler() const { return fehler_; }

private:
    test::Prozess prozess_;
    int port_ = 0;
    std::vector<std::string> fehler_;
};

// A rule of the script: answer commands matching `wenn` with `dann`.
nlohmann::json regel(const std::string& wenn, const std::vector<std::string>& dann);
// A rule that answers CAPABILITY with these words.
nlohmann::json faehigkeitenRegel(const std::string& worte);

}  // namespace nevlo::imaptest

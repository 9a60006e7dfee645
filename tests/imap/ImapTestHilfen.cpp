/*
 * Provides helpers for the IMAP tests, configured by environment variables that the service script
 * writes. A fresh mailbox is one line appended to the server's user file. The server's real
 * contents are read by a Python imaplib script that takes JSON steps on standard input and prints
 * one JSON result per step. The scripted server is a second Python process: it prints its port
 * first and then one JSON line per event, which Skriptserver reads. Tests against the real server
 * derive from DovecotTest, which sets the extra CA variable until TearDown.
 */
#include "ImapTestHilfen.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "grundlagen/Dateideskriptor.h"

namespace nevlo::imaptest {

// An unset variable reads as empty, so callers treat unset and empty alike; std::atoi of it then
// gives port 0.
std::string umgebung(const char* name) {
    const char* wert = std::getenv(name);
    return wert == nullptr ? std::string() : std::string(wert);
}

void DovecotTest::SetUp() {
    if (umgebung("NEVLO_TEST_IMAP_PORT").empty()) {
        // GTEST_SKIP and FAIL both return from SetUp, so the CA variable is set only when the
        // services are present.
        if (umgebung("NEVLO_TEST_OHNE_DIENSTE") == "1") GTEST_SKIP() << "ohne Dienste";
        FAIL() << "NEVLO_TEST_IMAP_PORT fehlt: tests/dienste/dienste.sh start BASIS BUILD "
                  "starten und BASIS/umgebung.sh einlesen";
    }
    ::setenv("NEVLO_MAIL_ZUSATZ_CA", umgebung("NEVLO_TEST_IMAP_CA").c_str(), 1);
}

void DovecotTest::TearDown() {
    ::unsetenv("NEVLO_MAIL_ZUSATZ_CA");
}

namespace {

std::string zufallHex(std::size_t zeichen) {
    // Uses one generator per thread, seeded once, so parallel threads share no state. Each % 16
    // adds 4 random bits as one hex digit.
    static thread_local std::mt19937_64 zufall{std::random_device{}()};
    static constexpr char ziffern[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < zeichen; ++i)
        text += ziffern[zufall() % 16];
    return text;
}

int portVon(Instanz instanz) {
    return std::atoi(
        umgebung(instanz == Instanz::voll ? "NEVLO_TEST_IMAP_PORT" : "NEVLO_TEST_IMAP_KNAPP_PORT")
            .c_str());
}

}  // namespace

Postfach frischesPostfach(std::optional<int> quotaKb) {
    static std::atomic<int> zaehler{0};
    // Combining the process id, a per-process counter and 32 random bits keeps names distinct
    // across parallel test processes and repeated calls.
    Postfach postfach{.benutzer = "imap-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(++zaehler) + "-" + zufallHex(8) + "@example.test",
                      .kennwort = "kw-" + zufallHex(16)};
    // Builds a passwd-file line of the form user:{PLAIN}password. The six colons skip to the
    // extra-fields column that carries the quota rule: quotaKb 2048 appends storage=2048K, and 0
    // writes storage=0K.
    std::string zeile = postfach.benutzer + ":{PLAIN}" + postfach.kennwort;
    if (quotaKb) zeile += "::::::userdb_quota_rule=*:storage=" + std::to_string(*quotaKb) + "K";
    zeile += "\n";
    // One write with O_APPEND: tests running at the same time never mix their lines.
    Dateideskriptor datei(
        ::open(umgebung("NEVLO_TEST_IMAP_BENUTZERDATEI").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    // A failed open or a short write only marks the test failed. The mailbox is still returned,
    // and its login fails later.
    if (!datei.offen() ||
        ::write(datei.fd(), zeile.data(), zeile.size()) != static_cast<ssize_t>(zeile.size())) {
        ADD_FAILURE() << "Benutzerdatei nicht beschreibbar";
    }
    // Dovecot looks at the user file at most once per second of its clock: a login still in the
    // second of the write may find the file as it was.
    const auto jetzt = std::chrono::system_clock::now();
    // Waits until 20 ms past the next full second. For example, a write at 12.300 s sleeps until
    // 13.020 s, so the next login falls into a later second than the write.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(jetzt) +
                                  std::chrono::milliseconds(20));
    return postfach;
}

ImapZiel dovecotZiel(Instanz instanz) {
    return {.host = umgebung("NEVLO_TEST_IMAP_NAME"),
            .port = portVon(instanz),
            .sicher = "starttls",
            .frist = 20,
            .pruefen = true,
            .lokalErlaubt = true};
}

std::unique_ptr<Imap> angemeldet(const Postfach& postfach, Instanz instanz) {
    auto imap = std::make_unique<Imap>(dovecotZiel(instanz));
    imap->anmelden(postfach.benutzer, postfach.kennwort);
    return imap;
}

// Passes the port, user and password as arguments and the steps as JSON on standard input. Parsing
// without exceptions marks bad output as discarded instead of throwing.
nlohmann::json blick(const Postfach& postfach, const nlohmann::json& schritte, bool fehlerErlaubt) {
    test::Prozess prozess(
        {"/usr/bin/python3", NEVLO_IMAPBLICK, std::to_string(portVon(Instanz::voll)),
         postfach.benutzer, postfach.kennwort},
        {}, schritte.dump());
    const auto ausgabe = prozess.restlicheAusgabe();
    const int status = prozess.warte();
    auto ergebnis = nlohmann::json::parse(ausgabe, nullptr, false);
    // Any failure, including a result count different from the step count, yields an empty array,
    // so callers never index past real results.
    if (status != 0 || ergebnis.is_discarded() || !ergebnis.is_array() ||
        ergebnis.size() != schritte.size()) {
        ADD_FAILURE() << "imapblick.py: Status " << status << ", Ausgabe " << ausgabe;
        return nlohmann::json::array();
    }
    if (!fehlerErlaubt) {
        for (std::size_t i = 0; i < ergebnis.size(); ++i) {
            if (ergebnis[i].is_object() && ergebnis[i].contains("fehler"))
                ADD_FAILURE() << "imaplib: " << schritte[i].dump() << " → " << ergebnis[i].dump();
        }
    }
    return ergebnis;
}

nlohmann::json blick1(const Postfach& postfach, const nlohmann::json& schritt, bool fehlerErlaubt) {
    auto ergebnis = blick(postfach, nlohmann::json::array({schritt}), fehlerErlaubt);
    // An empty result from a failed run becomes null JSON instead of an out-of-range index.
    return ergebnis.empty() ? nlohmann::json() : ergebnis[0];
}

std::vector<std::string> drahtnamen(const Postfach& postfach) {
    std::vector<std::string> namen;
    for (const auto& eintrag : blick1(postfach, {{"tat", "liste"}}))
        namen.push_back(eintrag.at("name").get<std::string>());
    return namen;
}

nlohmann::json nachrichten(const Postfach& postfach, const std::string& ordner) {
    return blick1(postfach, {{"tat", "nachrichten"}, {"ordner", ordner}});
}

// \Recent is dropped because the server decides it per session. Sorting makes flag lists
// comparable whatever order the server used.
std::vector<std::string> flaggenOhneRecent(const nlohmann::json& nachricht) {
    std::vector<std::string> flaggen;
    for (const auto& flagge : nachricht.at("flaggen")) {
        if (flagge != "\\Recent") flaggen.push_back(flagge.get<std::string>());
    }
    std::sort(flaggen.begin(), flaggen.end());
    return flaggen;
}

void ablegenPerBlick(const Postfach& postfach, const std::string& ordner, const std::string& text,
                     const std::string& flaggen, const std::string& datum) {
    blick1(postfach, {{"tat", "ablegen"},
                      {"ordner", ordner},
                      {"text", text},
                      {"flaggen", flaggen},
                      {"datum", datum}});
}

std::string testnachricht(const std::string& betreff, const std::string& inhalt,
                          const std::string& zusatzKopf) {
    // A random Message-ID per call keeps otherwise equal messages distinct. zusatzKopf goes before
    // the blank line that ends the header, so each of its lines must end in CRLF.
    return "From: Absender <absender@example.test>\r\n"
           "To: Empfaenger <empfaenger@example.test>\r\n"
           "Subject: " +
           betreff +
           "\r\n"
           "Date: Tue, 02 Mar 2021 10:00:00 +0100\r\n"
           "Message-ID: <" +
           zufallHex(12) + "@example.test>\r\n" + zusatzKopf + "\r\n" + inhalt;
}

std::vector<std::string> sortierteWorte(const std::string& text) {
    std::vector<std::string> worte;
    std::istringstream eingabe(text);
    for (std::string wort; eingabe >> wort;)
        worte.push_back(wort);
    std::sort(worte.begin(), worte.end());
    return worte;
}

namespace {

// A certificate name selects its .pem and .key from the TLS folder; an empty name starts the
// server without TLS files.
test::Prozess starteSkriptserver(const nlohmann::json& skript, const std::string& zertifikat) {
    std::vector<std::string> argumente{"/usr/bin/python3", NEVLO_IMAP_SKRIPTSERVER};
    if (!zertifikat.empty()) {
        const auto ordner = umgebung("NEVLO_TEST_TLS_ORDNER");
        argumente.push_back(ordner + "/" + zertifikat + ".pem");
        argumente.push_back(ordner + "/" + zertifikat + ".key");
    }
    return test::Prozess(argumente, {}, skript.dump());
}

}  // namespace

Skriptserver::Skriptserver(const nlohmann::json& skript, const std::string& zertifikat)
    : prozess_(starteSkriptserver(skript, zertifikat)) {
    // The server's first output line is its port. A missing line leaves port_ at 0 and fails the
    // test.
    const auto zeile = prozess_.zeile();
    if (zeile) port_ = std::atoi(zeile->c_str());
    if (port_ <= 0) ADD_FAILURE() << "skriptserver.py meldet keinen Port";
}

ImapZiel Skriptserver::ziel(int frist) const {
    return {.host = "127.0.0.1",
            .port = port_,
            .sicher = "keine",
            .frist = frist,
            .pruefen = true,
            .lokalErlaubt = true};
}

// Reads JSON lines until one holds "ende": "fehler" entries are kept and fail the test, and
// "befehl" entries become the result. An unparsable line, or end of output before "ende", fails
// the test and returns what was read so far.
std::vector<std::string> Skriptserver::befehle() {
    std::vector<std::string> befehle;
    while (const auto zeile = prozess_.zeile()) {
        const auto eintrag = nlohmann::json::parse(*zeile, nullptr, false);
        if (eintrag.is_discarded()) {
            ADD_FAILURE() << "skriptserver.py: " << *zeile;
            break;
        }
        if (eintrag.contains("ende")) return befehle;
        if (eintrag.contains("fehler")) {
            fehler_.push_back(eintrag["fehler"].get<std::string>());
            ADD_FAILURE() << "Skriptserver: " << fehler_.back();
        }
        if (eintrag.contains("befehl")) befehle.push_back(eintrag["befehl"].get<std::string>());
    }
    ADD_FAILURE() << "skriptserver.py endete vorzeitig";
    return befehle;
}

nlohmann::json regel(const std::string& wenn, const std::vector<std::string>& dann) {
    return {{"wenn", wenn}, {"dann", dann}};
}

nlohmann::json faehigkeitenRegel(const std::string& worte) {
    // Matches only the exact command CAPABILITY and answers with the untagged capability line,
    // then the line "{tag} OK".
    return regel("^CAPABILITY$", {"* CAPABILITY " + worte, "{tag} OK"});
}

}  // namespace nevlo::imaptest

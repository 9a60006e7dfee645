#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rahmen/Aktionstabelle.h"

namespace nevlo::test {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempOrdner {
public:
    TempOrdner();
    TempOrdner(const TempOrdner&) = delete;
    TempOrdner& operator=(const TempOrdner&) = delete;
    ~TempOrdner();
    const std::filesystem::path& pfad() const { return pfad_; }
    std::filesystem::path operator/(const std::string& name) const { return pfad_ / name; }

private:
    std::filesystem::path pfad_;
};

void schreibe(const std::filesystem::path& datei, const std::string& inhalt);
std::string lies(const std::filesystem::path& datei);

// A web folder as the installer leaves it: config.json pointing at <ordner>/daten, the entry
// files with their special headers, a manifest, a style sheet and an api/ folder.
std::filesystem::path testWebordner(const TempOrdner& ordner);

// A child process with standard output on a pipe.
class Prozess {
public:
    Prozess(const std::vector<std::string>& argumente,
            const std::map<std::string, std::string>& zusatzUmgebung = {},
            std::optional<std::string> eingabe = std::nullopt);
    Prozess(const Prozess&) = delete;
    Prozess& operator=(const Prozess&) = delete;
    ~Prozess();

    // One line of standard output without its line end; nullopt at the end of output.
    std::optional<std::string> zeile();
    // Everything left on standard output, until the process closes it.
    std::string restlicheAusgabe();
    void signal(int nummer);
    // Waits for the end; the exit status, or 128 + signal number.
    int warte();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int ausgabe_ = -1;
    std::string puffer_;
    std::optional<int> status_;
};

// Sends `anfrage` byte for byte to 127.0.0.1:port and returns everything the server sends back
// until it closes the connection (send "Connection: close").
std::string rohAnfrage(int port, const std::string& anfrage);

// Every byte value once, 0 to 255, so that sign extension of high bytes shows.
std::string alleBytes();

// A valid PNG of a few dozen bytes whose header claims 50000 × 50000 pixels (10 GB as RGBA),
// with a correct checksum, so only its size can be the reason to refuse it.
std::string pngPixelbombe();

// Waits (bounded) until the file exists.
bool warteAufDatei(const std::filesystem::path& datei, int sekunden = 20);

// The real program, and the test program: the real one plus the actions of testAktionen().
std::string echtesProgramm();
std::string testprogramm();
// The web folder as the build packs it (app/ with the program as api/index.cgi).
std::filesystem::path gepackterWebordner();

// A program started with "serve" on a free loopback port.
class LaufenderServer {
public:
    explicit LaufenderServer(const std::filesystem::path& webOrdner,
                             const std::string& programm = testprogramm(),
                             std::vector<std::string> zusatz = {},
                             const std::map<std::string, std::string>& umgebung = {});
    int port() const { return port_; }
    std::string basis() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // SIGTERM, then the exit status.
    int beende(int signal = 15);
    Prozess& prozess() { return prozess_; }

private:
    Prozess prozess_;
    int port_ = 0;
};

// Actions that only tests need, in a table of their own (the real areas bring their own session
// check):
// - "testNacharbeit" (no session): answers {ok}, then, as follow-up work, waits until the file
//   "weiter" appears in the data folder and writes "fertig" there;
// - "testFehler", "testBenutzerFehler", "testMailFehler": throw the three kinds of failure;
// - "testText": answers `text` with invalid UTF-8, a "/" and an umlaut, and an empty map `leer`;
// - a session check that signs in whoever sends "X-Test-Sitzung: <id>" (",admin" for
//   administrators), and the session actions "testEcho" (echoes the input, the HTTPS flag and
//   the client address) and "adminTest".
Aktionstabelle testAktionen();

}  // namespace nevlo::test

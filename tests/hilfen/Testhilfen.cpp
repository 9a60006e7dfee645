/*
 * Helpers for the tests. They provide temporary folders, whole-file reading and writing, a raw
 * loopback TCP client, generated byte and PNG test data, and child processes. Prozess forks and
 * execs a program, captures its standard output through a pipe and can feed its standard input. It
 * owns the child's pid and the read end until the destructor. LaufenderServer builds on Prozess.
 * It starts the program with "serve" on port 0 and learns the chosen port from the first line the
 * program prints.
 */
#include "hilfen/Testhilfen.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <zlib.h>

#include "grundlagen/Bild.h"

// The current process environment; Prozess copies it into the child's envp.
extern char** environ;

namespace nevlo::test {

std::string echtesProgramm() {
    return NEVLO_PROGRAMM;
}
std::string testprogramm() {
    return NEVLO_TESTPROGRAMM;
}
std::filesystem::path gepackterWebordner() {
    return NEVLO_WEBORDNER_GEPACKT;
}

// Sends once, with MSG_NOSIGNAL so that a connection the server has already closed causes no
// SIGPIPE. Then it reads until recv returns 0 or an error. A request that does not make the server
// close the connection leaves this call blocked.
std::string rohAnfrage(int port, const std::string& anfrage) {
    const int verbindung = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(static_cast<std::uint16_t>(port));
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(verbindung, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
        ::close(verbindung);
        throw std::runtime_error("connect");
    }
    ::send(verbindung, anfrage.data(), anfrage.size(), MSG_NOSIGNAL);
    std::string antwort;
    char block[4096];
    // Collects the reply in blocks of up to 4096 bytes, in the order they arrive.
    for (;;) {
        const ssize_t n = ::recv(verbindung, block, sizeof block, 0);
        if (n <= 0) break;
        antwort.append(block, static_cast<std::size_t>(n));
    }
    ::close(verbindung);
    return antwort;
}

std::string alleBytes() {
    std::string bytes;
    for (int wert = 0; wert < 256; ++wert)
        bytes += static_cast<char>(wert);
    return bytes;
}

std::string pngPixelbombe() {
    // A PNG starts with an 8-byte signature, then the IHDR length (bytes 8 to 11), its type (12 to
    // 15), width (16 to 19) and height (20 to 23). For a 1×1 image, the top two bytes of each size
    // are already zero, so writing bytes +2 and +3 sets 50000 = 0xC350.
    std::string bombe = pngKodieren(Rgba{1, 1, {1, 2, 3, 4}});
    for (const std::size_t stelle : {16u, 20u}) {  // IHDR width and height, big-endian 50000
        bombe[stelle + 2] = static_cast<char>(50000 >> 8);
        bombe[stelle + 3] = static_cast<char>(50000 & 0xff);
    }
    // The IHDR CRC covers the 4 type bytes and the 13 data bytes: 17 bytes from offset 12. It is
    // stored big-endian right after the data, at bytes 29 to 32.
    const auto pruefsumme =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bombe.data() + 12), 17));
    for (int i = 0; i < 4; ++i)
        bombe[29 + i] = static_cast<char>(pruefsumme >> (24 - 8 * i));
    return bombe;
}

// Polls every 50 ms, sekunden × 20 times. The default of 20 gives 400 checks. With 0 or a negative
// value, no check runs and the result is false even if the file exists.
bool warteAufDatei(const std::filesystem::path& datei, int sekunden) {
    for (int versuch = 0; versuch < sekunden * 20; ++versuch) {
        if (std::filesystem::exists(datei)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// mkdtemp replaces the XXXXXX in the buffer in place and creates the folder. muster.data() is
// writable since C++17, so the filled-in name ends up in muster.
TempOrdner::TempOrdner() {
    std::string muster = "/tmp/nevlo-test-XXXXXX";
    if (::mkdtemp(muster.data()) == nullptr) throw std::runtime_error("mkdtemp");
    pfad_ = muster;
}

// The error_code overload keeps the destructor from throwing; a failed removal is ignored.
TempOrdner::~TempOrdner() {
    std::error_code fehler;
    std::filesystem::remove_all(pfad_, fehler);
}

// Creates any missing parent folders, then replaces the file's contents byte for byte.
void schreibe(const std::filesystem::path& datei, const std::string& inhalt) {
    std::filesystem::create_directories(datei.parent_path());
    std::ofstream aus(datei, std::ios::binary);
    aus << inhalt;
}

// Reads the whole file in binary mode, so CRLF and other bytes come back unchanged.
std::string lies(const std::filesystem::path& datei) {
    std::ifstream ein(datei, std::ios::binary);
    std::stringstream inhalt;
    inhalt << ein.rdbuf();
    return inhalt.str();
}

// For a TempOrdner at /tmp/nevlo-test-abc123, config.json gets "datenordner":
// "/tmp/nevlo-test-abc123/daten/" with a trailing slash. The daten folder itself is not created
// here.
std::filesystem::path testWebordner(const TempOrdner& ordner) {
    const auto web = ordner / "web";
    schreibe(web / "config.json", R"({"datenordner": ")" + (ordner / "daten").string() +
                                      R"(/", "eigener_schluessel": 7})");
    schreibe(web / "index.html", "<!doctype html><title>Start</title>");
    schreibe(web / "install.html", "<!doctype html><title>Installieren</title>");
    schreibe(web / "sw.js", "self.addEventListener('fetch', () => {});");
    schreibe(web / "manifest.webmanifest", R"({"name":"Nevlo Mail"})");
    schreibe(web / "css" / "app.css", "body{}");
    schreibe(web / "js" / "app.js", "export {};");
    schreibe(web / ".htaccess", "Options -Indexes\n");
    schreibe(web / "api" / ".htaccess", "Options +ExecCGI\n");
    return web;
}

// Both pipes are O_CLOEXEC, so only the ends that dup2 copies onto descriptors 0 and 1 survive
// execve, because dup2 clears that flag on the copy. Standard error stays inherited. The whole
// input is written and closed before the constructor returns, so the child then reads end of
// input. An input larger than the pipe buffer blocks until the child reads it.
Prozess::Prozess(const std::vector<std::string>& argumente,
                 const std::map<std::string, std::string>& zusatzUmgebung,
                 std::optional<std::string> eingabe) {
    int ausgabe[2];
    int einPipe[2] = {-1, -1};
    if (::pipe2(ausgabe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (eingabe && ::pipe2(einPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    // Drops each inherited variable whose name also appears in zusatzUmgebung, then appends the
    // new values. A set name is therefore replaced, not duplicated. A line without '=' counts as a
    // name in full.
    std::vector<std::string> umgebung;
    for (char** eintrag = environ; *eintrag != nullptr; ++eintrag) {
        const std::string text(*eintrag);
        if (!zusatzUmgebung.count(text.substr(0, text.find('=')))) umgebung.push_back(text);
    }
    for (const auto& [name, wert] : zusatzUmgebung)
        umgebung.push_back(name + "=" + wert);
    // argv and envp only point into argumente and umgebung, which outlive the exec. execve does
    // not search PATH, so argumente[0] must be a path.
    std::vector<char*> argv;
    for (const auto& argument : argumente)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& eintrag : umgebung)
        envp.push_back(eintrag.data());
    envp.push_back(nullptr);

    // All vectors are built before fork, so the child only calls dup2, execve and _Exit.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::dup2(ausgabe[1], STDOUT_FILENO);
        if (eingabe) ::dup2(einPipe[0], STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails. _Exit skips atexit handlers and stdio flushing, so the
        // parent's buffered output is not written twice; exit status 127 marks the failed start.
        std::_Exit(127);
    }
    ::close(ausgabe[1]);
    // The parent keeps only the read end; once the child and any process inheriting the write end
    // close it, read returns 0.
    ausgabe_ = ausgabe[0];
    if (eingabe) {
        ::close(einPipe[0]);
        const char* daten = eingabe->data();
        std::size_t rest = eingabe->size();
        while (rest > 0) {
            const ssize_t n = ::write(einPipe[1], daten, rest);
            if (n <= 0) break;
            daten += n;
            rest -= static_cast<std::size_t>(n);
        }
        ::close(einPipe[1]);
    }
}

// A child never waited for is killed and reaped, so no zombie is left. Afterwards status_ is set
// and the read end is closed.
Prozess::~Prozess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        warte();
    }
    if (ausgabe_ >= 0) ::close(ausgabe_);
}

// Serves lines already in puffer_ first, and blocks in read until a newline or the end of output
// arrives. At the end, an unterminated rest is returned once, then nullopt. For example, output
// "a\nb" gives "a", then "b", then nullopt.
std::optional<std::string> Prozess::zeile() {
    for (;;) {
        if (const auto ende = puffer_.find('\n'); ende != std::string::npos) {
            std::string zeile = puffer_.substr(0, ende);
            puffer_.erase(0, ende + 1);
            return zeile;
        }
        char block[4096];
        const ssize_t n = ::read(ausgabe_, block, sizeof block);
        // A signal that interrupts read is retried, not taken as the end of output.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (puffer_.empty()) return std::nullopt;
            return std::exchange(puffer_, {});
        }
        puffer_.append(block, static_cast<std::size_t>(n));
    }
}

// Starts with whatever zeile() has already buffered, so no bytes are lost between the two readers.
// It then blocks until the write end is closed.
std::string Prozess::restlicheAusgabe() {
    std::string alles = std::exchange(puffer_, {});
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(ausgabe_, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return alles;
        alles.append(block, static_cast<std::size_t>(n));
    }
}

void Prozess::signal(int nummer) {
    ::kill(pid_, nummer);
}

// The status is cached, so later calls and the destructor do not call waitpid on an already reaped
// pid.
int Prozess::warte() {
    if (status_) return *status_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives its code. A child killed by a signal gives 128 + the signal number, so
    // SIGTERM (15) gives 143 and SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *status_;
}

// The argument list is built in a lambda because prozess_ is constructed before the body runs.
// Port 0 lets the system pick a free port. If the body throws, the already constructed prozess_ is
// destroyed, which kills and reaps the child.
LaufenderServer::LaufenderServer(const std::filesystem::path& webOrdner,
                                 const std::string& programm, std::vector<std::string> zusatz,
                                 const std::map<std::string, std::string>& umgebung)
    : prozess_(
          [&] {
              std::vector<std::string> argumente{programm,           "serve",    "--web",
                                                 webOrdner.string(), "--listen", "127.0.0.1:0"};
              argumente.insert(argumente.end(), zusatz.begin(), zusatz.end());
              return argumente;
          }(),
          umgebung) {
    const auto zeile = prozess_.zeile();
    const std::string marke = "127.0.0.1:";
    const auto stelle = zeile ? zeile->find(marke) : std::string::npos;
    if (stelle == std::string::npos)
        throw std::runtime_error("Server startet nicht: " + zeile.value_or(""));
    port_ = std::atoi(zeile->c_str() + stelle + marke.size());
}

// Sends the signal, then waits. The result is the exit code, or 128 + signal if the signal ended
// the process.
int LaufenderServer::beende(int signal) {
    prozess_.signal(signal);
    return prozess_.warte();
}

}  // namespace nevlo::test

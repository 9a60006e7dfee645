#include "rahmen/Cgi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iostream>

#include "grundlagen/Text.h"
#include "rahmen/Server.h"

extern char** environ;

namespace nevlo {

namespace {

std::string wert(const Umgebung& umgebung, const std::string& name) {
    const auto eintrag = umgebung.find(name);
    return eintrag == umgebung.end() ? std::string() : eintrag->second;
}

// "HTTP_X_NEVLO_MAIL" → "X-Nevlo-Mail"; header names compare without case anyway.
std::string kopfname(std::string_view variable) {
    std::string name;
    bool wortanfang = true;
    for (const char zeichen : variable) {
        if (zeichen == '_') {
            name += '-';
            wortanfang = true;
            continue;
        }
        name += wortanfang ? zeichen : kleinAscii(zeichen);
        wortanfang = false;
    }
    return name;
}

Umgebung prozessUmgebung() {
    Umgebung umgebung;
    for (char** eintrag = environ; *eintrag != nullptr; ++eintrag) {
        const std::string_view text(*eintrag);
        const auto gleich = text.find('=');
        if (gleich == std::string_view::npos) continue;
        umgebung.emplace(text.substr(0, gleich), text.substr(gleich + 1));
    }
    return umgebung;
}

void schreibeAlles(int fd, std::string_view daten) {
    while (!daten.empty()) {
        const ssize_t geschrieben = ::write(fd, daten.data(), daten.size());
        if (geschrieben < 0) {
            if (errno == EINTR) continue;
            return;  // the web server went away; nothing left to tell it
        }
        daten.remove_prefix(static_cast<std::size_t>(geschrieben));
    }
}

std::string liesStdin(std::size_t anzahl) {
    std::string daten(anzahl, '\0');
    std::size_t gelesen = 0;
    while (gelesen < anzahl) {
        const ssize_t n = ::read(STDIN_FILENO, daten.data() + gelesen, anzahl - gelesen);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        gelesen += static_cast<std::size_t>(n);
    }
    daten.resize(gelesen);
    return daten;
}

// The work goes on in a child of its own session; parent and child then point standard output
// and error elsewhere, so the web server sees the answer end once both have done so. The child
// exists and has left the web server's process group before that moment: the web server may
// signal the parent as soon as the answer ends.
void nacharbeitAbgeloest(const std::function<void()>& nacharbeit) {
    const auto nachNirgendwo = [] {
        const int nichts = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nichts < 0) return;
        ::dup2(nichts, STDIN_FILENO);
        ::dup2(nichts, STDOUT_FILENO);
        ::dup2(nichts, STDERR_FILENO);
        ::close(nichts);
    };
    const pid_t kind = ::fork();
    if (kind != 0) {
        nachNirgendwo();  // the parent ends the request; a failed fork skips the work
        return;
    }
    ::setsid();
    nachNirgendwo();
    try {
        nacharbeit();
    } catch (...) {
        // No one is left to tell; the work records its own failures.
    }
    std::_Exit(0);
}

}  // namespace

std::optional<Anfrage> cgiAnfrage(const Umgebung& umgebung,
                                  const std::function<std::string(std::size_t)>& lies) {
    Anfrage anfrage;
    anfrage.methode = wert(umgebung, "REQUEST_METHOD");
    for (char& zeichen : anfrage.methode) {
        if (zeichen >= 'a' && zeichen <= 'z') zeichen = static_cast<char>(zeichen - 'a' + 'A');
    }
    if (anfrage.methode.empty()) anfrage.methode = "GET";
    anfrage.pfad = wert(umgebung, "SCRIPT_NAME") + wert(umgebung, "PATH_INFO");
    anfrage.query = wert(umgebung, "QUERY_STRING");
    anfrage.peer = wert(umgebung, "REMOTE_ADDR");
    anfrage.httpsVariable = wert(umgebung, "HTTPS");
    for (const auto& [name, inhalt] : umgebung) {
        if (name.rfind("HTTP_", 0) == 0)
            anfrage.kopfzeilen.emplace(kopfname(name.substr(5)), inhalt);
    }
    if (const std::string typ = wert(umgebung, "CONTENT_TYPE"); !typ.empty()) {
        anfrage.kopfzeilen.emplace("Content-Type", typ);
    }

    const std::string laengeText = std::string(trimme(wert(umgebung, "CONTENT_LENGTH")));
    std::size_t laenge = 0;
    const auto [ende, fehler] =
        std::from_chars(laengeText.data(), laengeText.data() + laengeText.size(), laenge);
    if (fehler == std::errc::result_out_of_range) return std::nullopt;
    if (fehler != std::errc() || ende != laengeText.data() + laengeText.size()) laenge = 0;
    if (laenge > maxAnfrageBytes) return std::nullopt;
    if (laenge > 0) anfrage.koerper = lies(laenge);
    return anfrage;
}

std::string cgiAusgabe(const Antwort& antwort) {
    std::string ausgabe = "Status: " + std::to_string(antwort.status) + " ";
    ausgabe += statusText(antwort.status);
    ausgabe += "\r\n";
    bool hatTyp = false;
    for (const auto& [name, inhalt] : antwort.kopfzeilen) {
        hatTyp = hatTyp || gleichOhneGross(name, "Content-Type");
        ausgabe += name + ": " + inhalt + "\r\n";
    }
    // CGI requires a content type whenever there is a body; a bare status gets plain text.
    if (!hatTyp) ausgabe += "Content-Type: text/plain; charset=utf-8\r\n";
    ausgabe += "Content-Length: " + std::to_string(antwort.koerper.size()) + "\r\n\r\n";
    ausgabe += antwort.koerper;
    return ausgabe;
}

int cgiLaufenLassen(const Rahmen& rahmen) {
    const std::optional<Anfrage> anfrage = cgiAnfrage(prozessUmgebung(), liesStdin);
    Antwort antwort = anfrage ? rahmen.bearbeite(*anfrage) : Rahmen::zuGross();
    schreibeAlles(STDOUT_FILENO, cgiAusgabe(antwort));
    if (antwort.nacharbeit) nacharbeitAbgeloest(antwort.nacharbeit);
    return 0;
}

}  // namespace nevlo

/*
 * Chooses how the process serves. A non-empty GATEWAY_INTERFACE means one CGI request, a first
 * argument "serve" starts the built-in server, and anything else goes to the command line. For
 * "serve", the options are parsed, the web folder is made absolute and checked, and the
 * configuration is loaded and the data folder prepared before the server binds. The default web
 * folder is derived from the program's own path.
 */
#include "rahmen/Tueren.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Version.h"
#include "rahmen/Cgi.h"
#include "rahmen/Kommandozeile.h"
#include "rahmen/Server.h"

#ifndef NEVLO_QUELL_WEBORDNER
#define NEVLO_QUELL_WEBORDNER ""
#endif

namespace nevlo {

namespace {

std::optional<int> alsZahl(std::string_view text) {
    int zahl = 0;
    // The whole text must be a number: "80" gives 80, while "80x", "" or a value outside int give
    // nullopt. A leading '-' is accepted, so the callers check ranges.
    const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), zahl);
    if (fehler != std::errc() || ende != text.data() + text.size()) return std::nullopt;
    return zahl;
}

struct ServeAufruf {
    std::filesystem::path webOrdner;
    ServerEinstellungen server;
};

// nullopt (after a message) when the arguments make no sense.
std::optional<ServeAufruf> serveArgumente(const std::vector<std::string>& argumente) {
    ServeAufruf aufruf;
    // Index 0 is "serve". Each option takes the next argument as its value, so a trailing option
    // without a value fails. A repeated option overwrites the earlier value.
    for (std::size_t i = 1; i < argumente.size(); ++i) {
        const std::string& name = argumente[i];
        if (i + 1 >= argumente.size()) {
            std::cerr << "nevlo-mail: " << name << " ohne Wert\n";
            return std::nullopt;
        }
        const std::string& wert = argumente[++i];
        if (name == "--web") {
            aufruf.webOrdner = wert;
        } else if (name == "--listen") {
            // The last colon splits address and port, so "[::1]:8443" gives port 8443 and the
            // address "[::1]", whose brackets are stripped below to "::1". A value without a
            // colon, or a port outside 0 to 65535, is refused.
            const auto doppelpunkt = wert.rfind(':');
            const auto port = doppelpunkt == std::string::npos
                                  ? std::nullopt
                                  : alsZahl(std::string_view(wert).substr(doppelpunkt + 1));
            if (!port || *port < 0 || *port > 65535) {
                std::cerr << "nevlo-mail: --listen erwartet ADRESSE:PORT\n";
                return std::nullopt;
            }
            aufruf.server.adresse = wert.substr(0, doppelpunkt);
            if (aufruf.server.adresse.size() > 2 && aufruf.server.adresse.front() == '[') {
                aufruf.server.adresse =
                    aufruf.server.adresse.substr(1, aufruf.server.adresse.size() - 2);
            }
            aufruf.server.port = *port;
        } else if (name == "--threads") {
            const auto anzahl = alsZahl(wert);
            // Thread counts outside 1 to 1024 are refused.
            if (!anzahl || *anzahl < 1 || *anzahl > 1024) {
                std::cerr << "nevlo-mail: --threads erwartet 1 bis 1024\n";
                return std::nullopt;
            }
            aufruf.server.threads = static_cast<std::size_t>(*anzahl);
        } else if (name == "--tls-cert") {
            aufruf.server.tlsZertifikat = wert;
        } else if (name == "--tls-key") {
            aufruf.server.tlsSchluessel = wert;
        } else {
            std::cerr << "nevlo-mail: unbekannte Option " << name << "\n";
            return std::nullopt;
        }
    }
    // Setting only one of the two TLS paths is refused; setting neither gives plain HTTP.
    if (aufruf.server.tlsZertifikat.empty() != aufruf.server.tlsSchluessel.empty()) {
        std::cerr << "nevlo-mail: --tls-cert und --tls-key gehören zusammen\n";
        return std::nullopt;
    }
    return aufruf;
}

int serve(const std::vector<std::string>& argumente, Aktionstabelle tabelle) {
    std::optional<ServeAufruf> aufruf = serveArgumente(argumente);
    // Exit status 2 means bad arguments, 1 a missing web folder or a failure below; otherwise the
    // server's own status is returned.
    if (!aufruf) return 2;
    if (aufruf->webOrdner.empty()) aufruf->webOrdner = standardWebOrdner();
    std::error_code fehler;
    // If absolute fails, its empty result fails the directory check below.
    aufruf->webOrdner = std::filesystem::absolute(aufruf->webOrdner, fehler);
    if (!std::filesystem::is_directory(aufruf->webOrdner, fehler)) {
        std::cerr << "nevlo-mail: Web-Ordner " << aufruf->webOrdner << " fehlt\n";
        return 1;
    }
    try {
        // The configuration and data folder are prepared once here, so a broken configuration ends
        // startup with status 1.
        const Rahmen rahmen(aufruf->webOrdner, std::move(tabelle));
        const auto datenordner = Konfiguration::lade(rahmen.webOrdner()).datenordner();
        Datenordner(datenordner).vorbereiten(rahmen.webOrdner());
        const bool https = !aufruf->server.tlsZertifikat.empty();
        return serverLaufenLassen(rahmen, aufruf->server, [&](int port) {
            std::string host = aufruf->server.adresse;
            // An IPv6 address gets its brackets back for the printed URL, so ::1 becomes [::1].
            if (host.find(':') != std::string::npos) host = "[" + host + "]";
            std::cout << "Nevlo Mail " << NEVLO_MAIL_VERSION << " läuft auf "
                      << (https ? "https://" : "http://") << host << ":" << port << "/\n"
                      << "Web-Ordner: " << rahmen.webOrdner().string() << "\n"
                      << "Datenordner: " << datenordner.string() << std::endl;
        });
    } catch (const std::exception& f) {
        std::cerr << "nevlo-mail: " << f.what() << "\n";
        return 1;
    }
}

std::filesystem::path programmPfad() {
    std::error_code fehler;
    auto pfad = std::filesystem::read_symlink("/proc/self/exe", fehler);
    // On failure the empty path makes the checks below look for app relative to the working
    // directory before the compiled-in folder.
    return fehler ? std::filesystem::path() : pfad;
}

}  // namespace

std::filesystem::path standardWebOrdner() {
    const auto programm = programmPfad();
    const auto ordner = programm.parent_path();
    std::error_code fehler;
    // For example, /srv/web/api/index.cgi gives /srv/web, and a program in /opt/nevlo with
    // /opt/nevlo/app present gives that app folder.
    if (ordner.filename() == "api") return ordner.parent_path();
    if (std::filesystem::is_directory(ordner / "app", fehler)) return ordner / "app";
    return NEVLO_QUELL_WEBORDNER;
}

int programmStarten(int argc, char** argv, Aktionstabelle tabelle) {
    const std::vector<std::string> argumente(argv + 1, argv + argc);
    const char* cgi = std::getenv("GATEWAY_INTERFACE");
    // An empty GATEWAY_INTERFACE counts as unset.
    if (cgi != nullptr && *cgi != '\0') {
        // CGI and the command line always use the default web folder; only serve accepts --web.
        const Rahmen rahmen(standardWebOrdner(), std::move(tabelle));
        return cgiLaufenLassen(rahmen);
    }
    if (!argumente.empty() && argumente.front() == "serve")
        return serve(argumente, std::move(tabelle));
    const Rahmen rahmen(standardWebOrdner(), std::move(tabelle));
    return kommandozeile(rahmen, argumente, std::cout, std::cerr);
}

}  // namespace nevlo

/*
 * Runs the built-in HTTP or HTTPS server on cpp-httplib. The API endpoint paths become an Anfrage
 * for Rahmen::bearbeite, other GETs go to the Webordner's static files, and other methods are
 * accepted only on the endpoint. uebertrage copies each Antwort into the library's response and
 * delays its follow-up work until the body has been sent. Startup needs this order: configure,
 * bind, raise the backlog, install the signal watcher, call `bereit`. Only then does
 * listen_after_bind block until a signal stops the server.
 */
#include "rahmen/Server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <iostream>
#include <memory>
#include <thread>

#include "grundlagen/Text.h"
#include "rahmen/Webordner.h"

namespace nevlo {

namespace {

Anfrage alsAnfrage(const httplib::Request& roh, bool https) {
    Anfrage anfrage;
    anfrage.methode = roh.method;
    anfrage.pfad = roh.path;
    // The query is the raw text after the first '?' of the target, not decoded.
    if (const auto frage = roh.target.find('?'); frage != std::string::npos) {
        anfrage.query = roh.target.substr(frage + 1);
    }
    for (const auto& [name, wert] : roh.headers)
        anfrage.kopfzeilen.emplace(name, wert);
    anfrage.peer = roh.remote_addr;
    // Set to "on" only when this server runs TLS.
    anfrage.httpsVariable = https ? "on" : "";
    return anfrage;
}

// Writes the answer; its follow-up work runs once the whole answer has gone out (cpp-httplib
// releases a content provider's resources after writing it).
void uebertrage(Antwort antwort, httplib::Response& roh) {
    roh.status = antwort.status;
    std::string typ = "text/plain";
    // Content-Type is taken out because set_content and set_content_provider take it as an
    // argument. The last such header wins, and text/plain is used when the answer has none.
    for (auto& [name, wert] : antwort.kopfzeilen) {
        if (gleichOhneGross(name, "Content-Type")) {
            typ = wert;
        } else {
            roh.headers.emplace(name, wert);
        }
    }
    if (!antwort.nacharbeit) {
        roh.set_content(std::move(antwort.koerper), typ);
        return;
    }
    // The body is shared with the provider lambda so it stays alive until the library has written
    // it. The provider writes the requested slice starting at offset ab.
    auto koerper = std::make_shared<std::string>(std::move(antwort.koerper));
    roh.set_content_provider(
        koerper->size(), typ,
        [koerper](std::size_t ab, std::size_t laenge, httplib::DataSink& senke) {
            return senke.write(koerper->data() + ab, laenge);
        },
        [nacharbeit = std::move(antwort.nacharbeit)](bool gesendet) {
            // The releaser's flag tells whether the content was sent successfully, and the
            // follow-up work runs only then. Its exceptions are only logged, because the answer
            // has already gone out.
            if (!gesendet) return;
            try {
                nacharbeit();
            } catch (const std::exception& fehler) {
                std::cerr << "nevlo-mail: Nacharbeit fehlgeschlagen: " << fehler.what()
                          << std::endl;
            }
        });
}

void beantworteApi(const Rahmen& rahmen, Anfrage anfrage, httplib::Response& roh) {
    uebertrage(rahmen.bearbeite(anfrage), roh);
}

// cpp-httplib listens with a backlog of 5, too few for browsers that open several connections at
// once; listen() again on the bound socket raises it.
template <class Basis>
class HttpServer : public Basis {
public:
    using Basis::Basis;
    // svr_sock_ is the bound listening socket, so this must run after binding and before
    // listen_after_bind.
    void rueckstauErhoehen() { ::listen(this->svr_sock_, SOMAXCONN); }
};

// SIGTERM and SIGINT are blocked in every thread and taken by one waiting thread, which stops
// the server from outside any signal handler.
class Signalwaechter {
public:
    explicit Signalwaechter(httplib::Server& server) {
        sigemptyset(&signale_);
        sigaddset(&signale_, SIGTERM);
        sigaddset(&signale_, SIGINT);
        // The mask is inherited by threads created afterwards, including the watcher, which needs
        // the signals blocked for sigwait. Installing it before listen_after_bind covers the pool
        // threads that start there.
        pthread_sigmask(SIG_BLOCK, &signale_, nullptr);
        waechter_ = std::thread([this, &server] {
            int signal = 0;
            // sigwait returns for either signal, and stopping the server makes listen_after_bind
            // return.
            sigwait(&signale_, &signal);
            server.stop();
        });
    }
    Signalwaechter(const Signalwaechter&) = delete;
    Signalwaechter& operator=(const Signalwaechter&) = delete;
    ~Signalwaechter() {
        // The server may have ended without a signal; wake the waiting thread then.
        pthread_kill(waechter_.native_handle(), SIGTERM);
        // Joined here, so serverLaufenLassen returns only after the watcher thread has ended.
        waechter_.join();
    }

private:
    sigset_t signale_{};
    std::thread waechter_;
};

}  // namespace

int serverLaufenLassen(const Rahmen& rahmen, const ServerEinstellungen& einstellungen,
                       const std::function<void(int port)>& bereit) {
    // HTTPS is chosen by the certificate path alone; serveArgumente refuses a certificate without
    // a key.
    const bool https = !einstellungen.tlsZertifikat.empty();
    std::unique_ptr<httplib::Server> server;
    // The concrete type is lost once the server is stored as httplib::Server, so the backlog call
    // is captured while that type is still known.
    std::function<void()> rueckstauErhoehen;
    if (https) {
        auto tls = std::make_unique<HttpServer<httplib::SSLServer>>(
            einstellungen.tlsZertifikat.c_str(), einstellungen.tlsSchluessel.c_str());
        rueckstauErhoehen = [tls = tls.get()] { tls->rueckstauErhoehen(); };
        server = std::move(tls);
    } else {
        auto klar = std::make_unique<HttpServer<httplib::Server>>();
        rueckstauErhoehen = [klar = klar.get()] { klar->rueckstauErhoehen(); };
        server = std::move(klar);
    }
    if (!server->is_valid()) {
        std::cerr << "nevlo-mail: TLS-Zertifikat oder Schlüssel nicht lesbar" << std::endl;
        return 1;
    }

    // The data folder for static files is fixed here at startup, while Rahmen loads the
    // configuration afresh for every request. A throw here reaches the catch in serve.
    const Webordner webordner(rahmen.webOrdner(),
                              Konfiguration::lade(rahmen.webOrdner()).datenordner());
    const std::size_t threads = einstellungen.threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Each open connection holds a pool thread, so the short keep-alive and the cap of 100
    // requests per connection free threads for other clients.
    server->set_keep_alive_timeout(2);
    // Headers and body leave in two writes; without this, Nagle's algorithm and the client's
    // delayed ACK hold every keep-alive answer back by 40 ms.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(100);
    // The limit is 40 * 1024 * 1024 = 41943040 bytes. The handlers below replace the library's 413
    // with the API's own answer.
    server->set_payload_max_length(maxAnfrageBytes);
    // The library's default also sets SO_REUSEPORT, which would let a second server share the
    // port silently; a taken address must fail instead.
    server->set_socket_options([](socket_t socket) {
        int ja = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &ja, sizeof ja);
    });

    // GET reaches the API only for the exact endpoint paths; everything else is treated as a
    // static file.
    server->Get(".*", [&](const httplib::Request& roh, httplib::Response& antwort) {
        Anfrage anfrage = alsAnfrage(roh, https);
        if (Webordner::istEndpunkt(anfrage.pfad))
            return beantworteApi(rahmen, std::move(anfrage), antwort);
        uebertrage(webordner.liefere(anfrage), antwort);
    });
    const auto mitKoerper = [&](const httplib::Request& roh, httplib::Response& antwort,
                                const httplib::ContentReader& leser) {
        Anfrage anfrage = alsAnfrage(roh, https);
        // A body method on any other path gets 405 with Allow before its body is read.
        if (!Webordner::istEndpunkt(anfrage.pfad)) {
            Antwort nichtErlaubt = Antwort::leer(405);
            nichtErlaubt.setzeKopf("Allow", "GET, HEAD");
            return uebertrage(std::move(nichtErlaubt), antwort);
        }
        bool zuViel = false;
        leser([&](const char* daten, std::size_t laenge) {
            // The body arrives in pieces. Reading stops as soon as the size so far plus the next
            // piece would exceed 41943040 bytes, so nothing over the limit is ever appended.
            if (anfrage.koerper.size() + laenge > maxAnfrageBytes) {
                zuViel = true;
                return false;
            }
            anfrage.koerper.append(daten, laenge);
            return true;
        });
        // Either the reader stopped itself, or the response already carries 413. Both give the
        // same answer.
        if (zuViel || antwort.status == 413) return uebertrage(Rahmen::zuGross(), antwort);
        beantworteApi(rahmen, std::move(anfrage), antwort);
    };
    server->Post(".*", mitKoerper);
    server->Put(".*", mitKoerper);
    server->Patch(".*", mitKoerper);
    server->Delete(".*", mitKoerper);
    // Only an empty 413 is replaced, so answers already built by the handlers pass through
    // unchanged.
    server->set_error_handler([](const httplib::Request&, httplib::Response& antwort) {
        if (antwort.status == 413 && antwort.body.empty()) {
            uebertrage(Rahmen::zuGross(), antwort);
        }
    });

    int port = einstellungen.port;
    // Port 0 lets the system choose a free port, which bind_to_any_port returns. A negative value
    // from either branch means the address could not be bound.
    if (port == 0) {
        port = server->bind_to_any_port(einstellungen.adresse);
    } else if (!server->bind_to_port(einstellungen.adresse, port)) {
        port = -1;
    }
    if (port < 0) {
        std::cerr << "nevlo-mail: Adresse " << einstellungen.adresse << ":" << einstellungen.port
                  << " ist nicht verfügbar" << std::endl;
        return 1;
    }
    rueckstauErhoehen();
    Signalwaechter waechter(*server);
    // Called after binding and the watcher setup, so the reported port is already bound.
    bereit(port);
    server->listen_after_bind();
    return 0;
}

}  // namespace nevlo

/*
 * Opens a TCP connection to a mail server address that resolution allows. It can wrap the
 * connection in TLS right away or later through STARTTLS. It offers line, counted and chunk reads
 * plus complete writes. The socket is non-blocking: connect, handshake, reads and writes loop on
 * poll against a deadline of ziel_.frist and raise VerbindungsFehler with an Art for each failure.
 * Received bytes collect in puffer_, where anfang_ marks the first unread byte and ohneZeilenende_
 * the stretch past it already searched for a line end. zeile, bytes and lies consume through
 * verbrauche, and schliessen ends TLS and the socket and empties this state.
 */
#include "grundlagen/Verbindung.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "grundlagen/Adresspruefung.h"
#include "grundlagen/TlsKlient.h"

namespace nevlo {

namespace {

using Uhr = std::chrono::steady_clock;
using Art = VerbindungsFehler::Art;

// Size of each read into puffer_ and the largest single read in bytes().
constexpr std::size_t stueckBytes = 65536;

const std::string nichtZugelassen = "Der Mailserver ist auf dieser Installation nicht zugelassen.";
const std::string zeitueberschreitungText = "Zeitüberschreitung beim Mailserver";
const std::string abgebrochenText = "Verbindung abgebrochen";
const std::string stoerungText = "Verbindung zu";
const std::string sendenText = "Senden fehlgeschlagen";
const std::string starttlsText = "STARTTLS fehlgeschlagen";
const std::string zeitDetail = "Zeitüberschreitung";

std::string keineVerbindungText(const std::string& detail) {
    return "Keine Verbindung zum Mailserver (" + detail + ")";
}

std::string systemText(int fehler) {
    return std::strerror(fehler);
}

// in6_addr is large enough for both families, so one buffer serves both parse attempts.
bool istIpAdresse(const std::string& host) {
    in6_addr puffer{};
    return ::inet_pton(AF_INET, host.c_str(), &puffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &puffer) == 1;
}

// Waits until the socket is ready for `ereignis` or the deadline has passed (false). Errors and
// hang-ups count as ready: the next read or write reports them.
bool warte(int fd, short ereignis, Uhr::time_point ende) {
    for (;;) {
        // Rounding up keeps a remainder such as 0.3 ms from counting as 0 and reporting a timeout
        // before the deadline; each poll is capped at 60 s and the remainder recomputed.
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(ende - Uhr::now());
        if (rest.count() <= 0) return false;
        pollfd eintrag{fd, ereignis, 0};
        const int n =
            ::poll(&eintrag, 1, static_cast<int>(std::min<long long>(rest.count(), 60000)));
        if (n > 0) return true;
        // EINTR retries with the remaining time; any other poll error counts as ready so the
        // caller's next call reports it.
        if (n < 0 && errno != EINTR) return true;
    }
}

// The newest reason in OpenSSL's error queue, which is emptied.
std::string tlsFehlertext() {
    // The newest error is taken before the queue is cleared, so the text describes the failure
    // that just happened.
    const unsigned long fehler = ERR_peek_last_error();
    ERR_clear_error();
    if (fehler == 0) return "TLS-Fehler";
    const char* grund = ERR_reason_error_string(fehler);
    return std::string("TLS: ") + (grund != nullptr ? grund : "unbekannter Fehler");
}

}  // namespace

// Only these exact lower-case words are accepted.
std::optional<Sicherheit> sicherheitAusText(std::string_view text) {
    if (text == "ssl") return Sicherheit::Ssl;
    if (text == "starttls") return Sicherheit::Starttls;
    if (text == "keine") return Sicherheit::Keine;
    return std::nullopt;
}

void Verbindung::SslFreigabe::operator()(ssl_st* ssl) const noexcept {
    SSL_free(ssl);
}

Verbindung::Verbindung(Verbindungsziel ziel, Dateideskriptor socket)
    : ziel_(std::move(ziel)), socket_(std::move(socket)) {}

// The source keeps zero offsets and gives up its socket and TLS session, so its destructor has
// nothing left to close.
Verbindung::Verbindung(Verbindung&& andere) noexcept
    : ziel_(std::move(andere.ziel_)),
      socket_(std::move(andere.socket_)),
      ssl_(std::move(andere.ssl_)),
      puffer_(std::move(andere.puffer_)),
      anfang_(std::exchange(andere.anfang_, 0)),
      ohneZeilenende_(std::exchange(andere.ohneZeilenende_, 0)) {}

Verbindung& Verbindung::operator=(Verbindung&& andere) noexcept {
    if (this != &andere) {
        // This object's own TLS session and socket are ended first; otherwise they would be
        // overwritten while still open.
        schliessen();
        ziel_ = std::move(andere.ziel_);
        socket_ = std::move(andere.socket_);
        ssl_ = std::move(andere.ssl_);
        puffer_ = std::move(andere.puffer_);
        anfang_ = std::exchange(andere.anfang_, 0);
        ohneZeilenende_ = std::exchange(andere.ohneZeilenende_, 0);
    }
    return *this;
}

Verbindung::~Verbindung() {
    schliessen();
}

Verbindung Verbindung::oeffnen(const Verbindungsziel& ziel) {
    // A resolution refused by policy and one that failed are reported as different Art values;
    // only the second carries the resolver's text.
    const Aufloesung aufloesung = loeseAuf(ziel.host, ziel.port, ziel.lokalErlaubt);
    if (aufloesung.ergebnis == Aufloesung::Ergebnis::NichtErlaubt) {
        throw VerbindungsFehler(Art::NichtErlaubt, nichtZugelassen);
    }
    if (aufloesung.ergebnis != Aufloesung::Ergebnis::Erlaubt) {
        throw VerbindungsFehler(Art::KeineVerbindung, keineVerbindungText(aufloesung.fehlertext),
                                aufloesung.fehlertext);
    }

    // Holds the failure of the last address tried; an empty address list throws KeineVerbindung
    // with an empty reason.
    Art art = Art::KeineVerbindung;
    std::string grund;
    for (const Zieladresse& adresse : aufloesung.adressen) {
        Dateideskriptor socket(
            ::socket(adresse.familie(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
        if (!socket.offen()) {
            grund = systemText(errno);
            continue;
        }
        int fehler = 0;
        if (::connect(socket.fd(), adresse.sockaddrZeiger(), adresse.laenge) != 0) {
            fehler = errno;
            // A non-blocking connect usually reports EINPROGRESS. The socket turning writable ends
            // the wait, and SO_ERROR then gives the result. Each address gets a full ziel.frist of
            // its own.
            if (fehler == EINPROGRESS || fehler == EINTR) {
                if (!warte(socket.fd(), POLLOUT, Uhr::now() + ziel.frist)) {
                    art = Art::Zeitueberschreitung;
                    grund = zeitDetail;
                    continue;
                }
                socklen_t laenge = sizeof fehler;
                if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &fehler, &laenge) != 0) {
                    fehler = errno;
                }
            }
        }
        if (fehler != 0) {
            art = Art::KeineVerbindung;
            grund = systemText(fehler);
            continue;
        }
        // Commands go out whole; waiting for more to fill a packet would only delay them.
        const int an = 1;
        ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &an, sizeof an);
        Verbindung verbindung(ziel, std::move(socket));
        // Only Ssl shakes hands here; Starttls stays plain until tlsStarten, and Keine stays
        // plain.
        if (ziel.sicherheit == Sicherheit::Ssl) verbindung.handschlag(true);
        return verbindung;
    }
    throw VerbindungsFehler(art, keineVerbindungText(grund), grund);
}

void Verbindung::handschlag(bool beimOeffnen) {
    // After a failed handshake the stream is in no usable state.
    const auto fehlschlag = [&](Art art, const std::string& detail) {
        ssl_.reset();
        socket_.schliesse();
        return VerbindungsFehler(art, beimOeffnen ? keineVerbindungText(detail) : starttlsText,
                                 detail);
    };
    // Clears errors left by earlier OpenSSL calls on this thread so they are not blamed on this
    // handshake.
    ERR_clear_error();
    const SslKontext kontext = tlsKlientKontext(ziel_.pruefen);
    if (!kontext) throw fehlschlag(Art::Tls, "CA-Datei nicht lesbar");
    ssl_.reset(SSL_new(kontext.get()));
    BIO* bio = socketBioOhneSigpipe(socket_.fd());
    if (!ssl_ || bio == nullptr) {
        // When only one of the two allocations failed, the BIO is freed here because no SSL took
        // it over; ssl_ releases itself through its deleter.
        BIO_free(bio);
        throw std::bad_alloc();
    }
    SSL_set_bio(ssl_.get(), bio, bio);
    SSL_set_connect_state(ssl_.get());

    const bool ip = istIpAdresse(ziel_.host);
    // Server name indication carries host names only, never IP addresses.
    if (!ip) SSL_set_tlsext_host_name(ssl_.get(), ziel_.host.c_str());
    if (ziel_.pruefen) {
        // A host given as an IP address is matched against the certificate's IP entries; a name
        // must match exactly or through a whole-label wildcard.
        if (ip) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), ziel_.host.c_str());
        } else {
            SSL_set_hostflags(ssl_.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            SSL_set1_host(ssl_.get(), ziel_.host.c_str());
        }
    }

    // All WANT_READ and WANT_WRITE waits of the handshake share this one deadline.
    const auto ende = Uhr::now() + ziel_.frist;
    for (;;) {
        const int ergebnis = SSL_connect(ssl_.get());
        if (ergebnis == 1) break;
        // errno is saved before SSL_get_error, which may change it.
        const int systemfehler = errno;
        const int fehler = SSL_get_error(ssl_.get(), ergebnis);
        if (fehler == SSL_ERROR_WANT_READ || fehler == SSL_ERROR_WANT_WRITE) {
            if (!warte(socket_.fd(), fehler == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, ende)) {
                throw fehlschlag(Art::Zeitueberschreitung, zeitDetail);
            }
            continue;
        }
        // The verification result is checked first so a rejected certificate is reported as
        // Zertifikat rather than as a generic TLS failure.
        const long pruefung = SSL_get_verify_result(ssl_.get());
        if (pruefung != X509_V_OK) {
            ERR_clear_error();
            throw fehlschlag(Art::Zertifikat, std::string("Zertifikat nicht gültig: ") +
                                                  X509_verify_cert_error_string(pruefung));
        }
        // SYSCALL with an empty OpenSSL queue is a socket failure: with errno set it reports the
        // system text, with errno 0 the peer ended the stream during the handshake.
        if (fehler == SSL_ERROR_SYSCALL && systemfehler != 0 && ERR_peek_error() == 0) {
            throw fehlschlag(Art::Tls, systemText(systemfehler));
        }
        const std::string detail = fehler == SSL_ERROR_SYSCALL && ERR_peek_error() == 0
                                       ? std::string("TLS: Verbindung beendet")
                                       : tlsFehlertext();
        throw fehlschlag(Art::Tls, detail);
    }
    // With checking on, a handshake that completed without any peer certificate is still refused.
    if (ziel_.pruefen && SSL_get0_peer_certificate(ssl_.get()) == nullptr) {
        throw fehlschlag(Art::Zertifikat, "Zertifikat fehlt");
    }
}

void Verbindung::tlsStarten() {
    pruefeOffen();
    assert(!ssl_ && "TLS läuft schon");
    // Plain bytes already buffered are dropped so they are never taken as data received under TLS.
    puffer_.clear();
    anfang_ = 0;
    ohneZeilenende_ = 0;
    handschlag(false);
}

void Verbindung::pruefeOffen() const {
    if (!socket_.offen()) throw VerbindungsFehler(Art::Geschlossen, "Keine Verbindung");
}

// Returns how many bytes arrived, or 0 for an orderly end of the stream. All waits of one call
// share one deadline.
std::size_t Verbindung::leseEinmal(char* ziel, std::size_t laenge) {
    pruefeOffen();
    const auto ende = Uhr::now() + ziel_.frist;
    for (;;) {
        short ereignis = POLLIN;
        int systemfehler = 0;
        if (ssl_) {
            ERR_clear_error();
            std::size_t gelesen = 0;
            const int ergebnis = SSL_read_ex(ssl_.get(), ziel, laenge, &gelesen);
            if (ergebnis == 1) return gelesen;
            systemfehler = errno;
            const int fehler = SSL_get_error(ssl_.get(), ergebnis);
            if (fehler == SSL_ERROR_ZERO_RETURN) return 0;
            if (fehler == SSL_ERROR_WANT_READ || fehler == SSL_ERROR_WANT_WRITE) {
                if (fehler == SSL_ERROR_WANT_WRITE) ereignis = POLLOUT;
                // A retry request is not an error; only the poll below decides, on POLLOUT when
                // TLS needs to write first.
                systemfehler = 0;
            } else if (fehler == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
                // SYSCALL with no OpenSSL error and errno 0 is an end of stream without close
                // notice, treated like an orderly end.
                if (systemfehler == 0) return 0;
            } else {
                throw VerbindungsFehler(Art::Stoerung, stoerungText, tlsFehlertext());
            }
        } else {
            const ssize_t n = ::recv(socket_.fd(), ziel, laenge, 0);
            if (n >= 0) return static_cast<std::size_t>(n);
            systemfehler = errno;
            if (systemfehler == EINTR) continue;
            if (systemfehler == EAGAIN || systemfehler == EWOULDBLOCK) systemfehler = 0;
        }
        // A reset from the peer is reported as Abgebrochen, distinct from other socket errors,
        // which become Stoerung.
        if (systemfehler == ECONNRESET) {
            throw VerbindungsFehler(Art::Abgebrochen, abgebrochenText, systemText(systemfehler));
        }
        if (systemfehler != 0) {
            throw VerbindungsFehler(Art::Stoerung, stoerungText, systemText(systemfehler));
        }
        if (!warte(socket_.fd(), ereignis, ende)) {
            throw VerbindungsFehler(Art::Zeitueberschreitung, zeitueberschreitungText, zeitDetail);
        }
    }
}

// Example: with anfang_ 40000 in a 60000-byte buffer, the 20000 unread bytes move to the front
// before the next read.
void Verbindung::fuelle() {
    // Move the unread rest to the front once the taken part dominates: each byte is moved a
    // bounded number of times, however long the connection lives.
    if (anfang_ > 0 && anfang_ >= puffer_.size() / 2) {
        puffer_.erase(0, anfang_);
        anfang_ = 0;
    }
    const std::size_t alt = puffer_.size();
    // Grows by a full chunk to read in place, then shrinks to what arrived; on an exception the
    // old size is restored so no garbage stays buffered.
    puffer_.resize(alt + stueckBytes);
    std::size_t gelesen = 0;
    try {
        gelesen = leseEinmal(puffer_.data() + alt, stueckBytes);
    } catch (...) {
        puffer_.resize(alt);
        throw;
    }
    puffer_.resize(alt + gelesen);
    // A clean end of stream while more input is expected is reported as Abgebrochen.
    if (gelesen == 0) throw VerbindungsFehler(Art::Abgebrochen, abgebrochenText);
}

void Verbindung::verbrauche(std::size_t anzahl) {
    anfang_ += anzahl;
    // The searched stretch is measured from anfang_, so it is no longer valid once anfang_ moves.
    ohneZeilenende_ = 0;
    if (anfang_ == puffer_.size()) {
        puffer_.clear();
        anfang_ = 0;
    }
}

// A lone LF also ends a line. The limit is checked before the trailing CR is removed, so for
// "OK\r\n" the length 3 must fit maxBytes and "OK" is returned.
std::string Verbindung::zeile(std::size_t maxBytes) {
    for (;;) {
        const std::size_t lf = puffer_.find('\n', anfang_ + ohneZeilenende_);
        if (lf != std::string::npos) {
            std::size_t laenge = lf - anfang_;
            if (laenge > maxBytes) {
                throw VerbindungsFehler(Art::ZeileZuLang, abgebrochenText, "Zeile zu lang");
            }
            if (laenge > 0 && puffer_[lf - 1] == '\r') --laenge;
            std::string ergebnis = puffer_.substr(anfang_, laenge);
            verbrauche(lf + 1 - anfang_);
            return ergebnis;
        }
        // The next search starts gepuffert() bytes past anfang_, so bytes already searched are not
        // scanned again. An unterminated line is refused before more is read, which bounds the
        // buffer.
        ohneZeilenende_ = gepuffert();
        if (ohneZeilenende_ > maxBytes) {
            throw VerbindungsFehler(Art::ZeileZuLang, abgebrochenText, "Zeile zu lang");
        }
        fuelle();
    }
}

std::string Verbindung::bytes(std::size_t anzahl) {
    // Takes what is already buffered first. The remainder is read straight into the result in
    // chunks of at most stueckBytes, without going through puffer_.
    const std::size_t ausPuffer = std::min(anzahl, gepuffert());
    std::string ergebnis = puffer_.substr(anfang_, ausPuffer);
    verbrauche(ausPuffer);
    while (ergebnis.size() < anzahl) {
        const std::size_t alt = ergebnis.size();
        const std::size_t stueck = std::min(anzahl - alt, stueckBytes);
        ergebnis.resize(alt + stueck);
        const std::size_t gelesen = leseEinmal(ergebnis.data() + alt, stueck);
        ergebnis.resize(alt + gelesen);
        if (gelesen == 0) throw VerbindungsFehler(Art::Abgebrochen, abgebrochenText);
    }
    return ergebnis;
}

// Returns at least one byte unless hoechstens is 0, reading from the socket at most once and only
// when nothing is buffered.
std::string Verbindung::lies(std::size_t hoechstens) {
    if (hoechstens == 0) return {};
    if (gepuffert() == 0) fuelle();
    const std::size_t anzahl = std::min(hoechstens, gepuffert());
    std::string ergebnis = puffer_.substr(anfang_, anzahl);
    verbrauche(anzahl);
    return ergebnis;
}

void Verbindung::schreiben(std::string_view daten) {
    pruefeOffen();
    // The deadline is renewed after every partial write, so a timeout means the transfer stalled
    // for ziel_.frist, not that the whole write took longer.
    auto ende = Uhr::now() + ziel_.frist;
    while (!daten.empty()) {
        short ereignis = POLLOUT;
        std::size_t geschrieben = 0;
        if (ssl_) {
            ERR_clear_error();
            const int ergebnis = SSL_write_ex(ssl_.get(), daten.data(), daten.size(), &geschrieben);
            if (ergebnis != 1) {
                const int systemfehler = errno;
                const int fehler = SSL_get_error(ssl_.get(), ergebnis);
                // TLS may need to read before it can write, so the wait is for POLLIN.
                if (fehler == SSL_ERROR_WANT_READ) {
                    ereignis = POLLIN;
                } else if (fehler != SSL_ERROR_WANT_WRITE) {
                    const std::string detail =
                        fehler == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && systemfehler != 0
                            ? systemText(systemfehler)
                            : tlsFehlertext();
                    throw VerbindungsFehler(Art::Senden, sendenText, detail);
                }
            }
        } else {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE.
            const ssize_t n = ::send(socket_.fd(), daten.data(), daten.size(), MSG_NOSIGNAL);
            if (n >= 0) {
                geschrieben = static_cast<std::size_t>(n);
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                throw VerbindungsFehler(Art::Senden, sendenText, systemText(errno));
            }
        }
        if (geschrieben > 0) {
            daten.remove_prefix(geschrieben);
            ende = Uhr::now() + ziel_.frist;
            continue;
        }
        if (!warte(socket_.fd(), ereignis, ende)) {
            throw VerbindungsFehler(Art::Zeitueberschreitung, sendenText, zeitDetail);
        }
    }
}

void Verbindung::schliessen() noexcept {
    // A close notice is sent only after a finished handshake, with one SSL_shutdown call that does
    // not wait for the peer's reply.
    if (ssl_ && SSL_is_init_finished(ssl_.get())) {
        SSL_shutdown(ssl_.get());
    }
    ssl_.reset();
    // Clears errors that the shutdown may have queued so they do not show up in a later call on
    // this thread.
    ERR_clear_error();
    socket_.schliesse();
    puffer_.clear();
    anfang_ = 0;
    ohneZeilenende_ = 0;
}

}  // namespace nevlo

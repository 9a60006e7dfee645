#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "grundlagen/Dateideskriptor.h"
#include "grundlagen/Fehler.h"

struct ssl_st;

namespace nevlo {

enum class Sicherheit {
    Ssl,       // TLS from the first byte
    Starttls,  // plaintext until the protocol has asked for TLS; then tlsStarten()
    Keine,     // plaintext throughout
};

// "ssl", "starttls" or "keine", as configured and stored; nullopt for anything else.
std::optional<Sicherheit> sicherheitAusText(std::string_view text);

// Where and how to connect.
struct Verbindungsziel {
    std::string host;  // name or IP address; also the name the certificate must show
    int port = 0;
    Sicherheit sicherheit = Sicherheit::Ssl;
    // Limit for connecting to one address, for the TLS handshake, and for every single wait for
    // data to read or room to write. Name resolution keeps the system resolver's own limits.
    std::chrono::milliseconds frist = std::chrono::seconds(30);
    // true: verify the certificate chain and the host name; false: accept any certificate,
    // self-signed ones included (for an own server only).
    bool pruefen = true;
    // Allow local addresses (see Adresspruefung.h): the configuration's
    // `lokale_server_erlauben`, or the operator's own fixed server.
    bool lokalErlaubt = false;
};

// Every failure of a Verbindung. what() is a German text the user may see, written for a mail
// server; art() and detail() let the IMAP and SMTP classes put it in their own words:
//   - anything thrown by oeffnen(): "Keine Verbindung zum <server> (" + detail() + ")", except
//     NichtErlaubt;
//   - anything thrown by tlsStarten(): their "STARTTLS … fehlgeschlagen";
//   - later reads and writes: by art().
// detail() holds the system's or TLS library's reason, never a secret.
class VerbindungsFehler : public MailFehler {
public:
    enum class Art {
        NichtErlaubt,         // the host has a local address and local servers are not allowed
        KeineVerbindung,      // the name does not resolve, or no address accepted the connection
        Tls,                  // the TLS handshake failed for another reason than the certificate
        Zertifikat,           // the certificate chain or the host name did not verify
        Zeitueberschreitung,  // a wait (connect, handshake, read, write) took longer than `frist`
        Abgebrochen,          // the server closed or reset the connection before the data was all
        Stoerung,             // reading failed otherwise
        Senden,               // writing failed
        ZeileZuLang,          // a line went past the limit the caller gave
        Geschlossen,          // the connection was already closed
    };

    VerbindungsFehler(Art art, const std::string& text, std::string detail = {})
        : MailFehler(text), art_(art), detail_(std::move(detail)) {}

    Art art() const { return art_; }
    const std::string& detail() const { return detail_; }

private:
    Art art_;
    std::string detail_;
};

// One TCP connection to a mail server, optionally with TLS (OpenSSL, TLS 1.2 or newer, server
// name indication for host names). Owns the socket, the TLS state and a read buffer. Knows no
// protocol: IMAP and SMTP read lines and byte counts from it and write their commands.
//
// Certificates are checked against the system's trusted CAs; the environment variable
// NEVLO_MAIL_ZUSATZ_CA may name a PEM file with further CAs to trust (the tests' own CA).
//
// One thread at a time. Moving moves the socket; the destructor closes without waiting.
class Verbindung {
public:
    // Resolves the host once, refuses local addresses unless allowed, connects to the checked
    // addresses in turn until one accepts, and with Sicherheit::Ssl runs the TLS handshake.
    // Throws VerbindungsFehler.
    static Verbindung oeffnen(const Verbindungsziel& ziel);

    Verbindung(Verbindung&& andere) noexcept;
    Verbindung& operator=(Verbindung&& andere) noexcept;
    Verbindung(const Verbindung&) = delete;
    Verbindung& operator=(const Verbindung&) = delete;
    ~Verbindung();

    // The next line without its line end (LF, or CR LF). Throws ZeileZuLang when more than
    // `maxBytes` bytes come before the LF, Abgebrochen when the stream ends first.
    std::string zeile(std::size_t maxBytes = 1 << 20);
    // Exactly `anzahl` bytes (a literal, a message); Abgebrochen when the stream ends first.
    // Memory grows with the bytes that arrive, not with what was announced.
    std::string bytes(std::size_t anzahl);
    // At least one and at most `hoechstens` bytes: what is buffered, else what one read brings.
    // For readers that are fed bytes. Abgebrochen at the end of the stream.
    std::string lies(std::size_t hoechstens = 65536);
    // Writes all of `daten`. Throws Senden (or Zeitueberschreitung) when the server stops taking
    // them; never raises SIGPIPE.
    void schreiben(std::string_view daten);

    // Runs the TLS handshake on the open plaintext connection, after the protocol's STARTTLS
    // exchange. Every plaintext byte already buffered is dropped first: whatever a server (or
    // someone in between) sent after its answer to STARTTLS must never pass as protected.
    void tlsStarten();
    bool istTls() const { return ssl_ != nullptr; }

    bool istOffen() const { return socket_.offen(); }
    // Closes now (sends a TLS close notice if there is room, without waiting). Idempotent.
    void schliessen() noexcept;

private:
    struct SslFreigabe {
        void operator()(ssl_st* ssl) const noexcept;
    };

    Verbindung(Verbindungsziel ziel, Dateideskriptor socket);

    void handschlag(bool beimOeffnen);
    // One read into `ziel`, waiting at most `frist` for data; 0 at the end of the stream.
    std::size_t leseEinmal(char* ziel, std::size_t laenge);
    // Reads once more into the buffer; throws Abgebrochen at the end of the stream.
    void fuelle();
    void verbrauche(std::size_t anzahl);
    std::size_t gepuffert() const { return puffer_.size() - anfang_; }
    void pruefeOffen() const;

    Verbindungsziel ziel_;
    Dateideskriptor socket_;
    std::unique_ptr<ssl_st, SslFreigabe> ssl_;
    // Read but not yet taken: puffer_[anfang_, size). The bytes from anfang_ up to
    // anfang_ + ohneZeilenende_ are known to hold no LF, so zeile() never scans them twice.
    std::string puffer_;
    std::size_t anfang_ = 0;
    std::size_t ohneZeilenende_ = 0;
};

}  // namespace nevlo

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ImapAntwort.h"
#include "ImapBefehl.h"
#include "ImapLeser.h"
#include "Mime.h"
#include "grundlagen/Fehler.h"
#include "grundlagen/Verbindung.h"

namespace nevlo {

// The server refused the login. `server` is its own reply (mark-up removed, at most 300
// characters) for the user to read; `webalert` says the provider wants a sign-in in a web browser
// first.
struct AnmeldeFehler : ImapFehler {
    AnmeldeFehler(std::string serverText, bool webalertGesetzt)
        : ImapFehler("Benutzername oder Kennwort falsch"),
          server(std::move(serverText)),
          webalert(webalertGesetzt) {}
    std::string server;
    bool webalert;
};

namespace imap {

// One folder of the listing.
struct Ordner {
    std::string name;   // UTF-8 for display and for every call; a name that did not decode
                        // stays in the server's bytes and travels back unchanged
    std::string rolle;  // "posteingang", "entwuerfe", "gesendet", "archiv", "spam",
                        // "papierkorb" or ""
    bool waehlbar = true;
    std::uint64_t anzahl = 0;
    std::uint64_t ungelesen = 0;
    std::uint64_t uidvalidity = 0;
    bool doppelt = false;  // holds its role although another folder claimed it too
};

struct Auswahl {
    std::uint64_t anzahl = 0;
    std::uint64_t uidvalidity = 0;
};

// Storage use in bytes; `grenze` 0: the use was counted and no limit is known.
struct Speicher {
    std::uint64_t belegt = 0;
    std::uint64_t grenze = 0;
};

// The flag state of one message.
struct FlaggenStand {
    std::uint32_t uid = 0;
    bool gelesen = false;
    bool wichtig = false;
    bool beantwortet = false;
};

// The summary of one message for the message list.
struct Kopf {
    std::uint32_t uid = 0;
    mime::Adresse von;
    std::vector<mime::Adresse> an;
    std::vector<mime::Adresse> cc;
    std::string betreff;
    std::int64_t datum = 0;  // Unix seconds: Date header, else internal date, else now
    std::string messageId;
    bool gelesen = false;
    bool wichtig = false;
    bool beantwortet = false;
    bool anhang = false;  // Content-Type multipart/mixed or application/…
    std::uint64_t groesse = 0;
};

}  // namespace imap

// Where an Imap connects: the account's server settings.
struct ImapZiel {
    std::string host;
    int port = 993;
    std::string sicher = "ssl";  // "ssl", "starttls" or "keine"
    int frist = 30;              // seconds for connecting and for every read
    bool pruefen = true;         // verify certificate chain and host name
    bool lokalErlaubt = false;   // local addresses allowed (configuration or fixed server)
};

// Our own IMAP4rev1 client: one instance is one connection, made per request, used for a few
// commands and dropped. Every failure is an ImapFehler with a German text for the user (a refused
// login an AnmeldeFehler). Folder names are UTF-8 here and modified UTF-7 on the wire. The
// operations that work on messages use the folder the last `waehlen` selected.
class Imap {
public:
    explicit Imap(ImapZiel ziel);
    Imap(const Imap&) = delete;
    Imap& operator=(const Imap&) = delete;
    ~Imap();

    // Connects (TLS as configured, STARTTLS when asked), reads the greeting, logs in with both
    // credentials as synchronising literals and reads the capabilities of the session.
    void anmelden(std::string_view benutzer, std::string_view kennwort);
    // LOGOUT (a failure does not matter) and close; nothing when not connected.
    void abmelden() noexcept;

    bool kann(std::string_view faehigkeit) const;
    const std::string& trenner() const { return trenner_; }

    // Every folder with role, counts and UIDVALIDITY, in listing order; the STATUS commands for
    // the counts go out together and their answers are read afterwards.
    std::vector<imap::Ordner> ordner();
    imap::Auswahl waehlen(std::string_view name, bool nurLesen);
    void ordnerAnlegen(std::string_view name);
    std::vector<std::string> abonnements();
    void abonnieren(std::string_view name, bool an);
    void ordnerUmbenennen(std::string_view alt, std::string_view neu);
    // The folder and every folder below it; throws when the server still lists it afterwards.
    void ordnerLoeschen(std::string_view name);
    // Quota, else the sum of the folder sizes; nullopt when the server tells nothing. Never
    // throws.
    std::optional<imap::Speicher> speicher() noexcept;

    std::vector<std::uint32_t> suche(std::string_view kriterien);
    // The flags of every message of the selected folder holding `anzahl` messages, by UID.
    std::vector<imap::FlaggenStand> flaggenListe(std::uint64_t anzahl);
    // Header summaries in the order the server sends them; \Seen stays as it is.
    std::vector<imap::Kopf> kopfListe(std::span<const std::int64_t> uids);
    // The whole message; \Seen stays as it is. Throws "Nachricht nicht gefunden".
    std::string roh(std::int64_t uid);

    void flaggen(std::span<const std::int64_t> uids, std::string_view flagge, bool setzen);
    void kopieren(std::span<const std::int64_t> uids, std::string_view ziel);
    // MOVE, else COPY + \Deleted + UID EXPUNGE (only with UIDPLUS: a plain EXPUNGE would also
    // remove what other clients marked deleted).
    void verschieben(std::span<const std::int64_t> uids, std::string_view ziel);
    void endgueltigLoeschen(std::span<const std::int64_t> uids);
    // \Deleted and UID EXPUNGE, or a plain EXPUNGE without UIDPLUS.
    void weg(std::span<const std::int64_t> uids);

    // \Seen, \Flagged and \Answered as the server spells them, joined by blanks.
    std::string flaggenVon(std::int64_t uid);
    // The internal date as sent and the flags without \Recent ("\Seen" when missing).
    std::pair<std::string, std::string> datumUndFlaggen(std::int64_t uid);
    // APPEND with the flags and, when given, the internal date.
    void ablegen(std::string_view ordner, std::string_view nachricht,
                 std::string_view flaggen = "\\Seen", std::string_view datum = "");

private:
    // Sends one command and reads its response: the untagged responses before the tagged OK.
    // Throws ImapFehler with the server's text for NO and BAD.
    std::vector<imap::ImapAntwort> ausfuehren(
        const imap::ImapBefehl& befehl,
        std::string_view literalAbgelehnt = "Server will das Literal nicht");
    // Runs the command `bauen` makes for the wire form of the folder `name`; when the server
    // refuses it and the name may also stand for bytes the server listed unencoded, once more
    // with those.
    std::vector<imap::ImapAntwort> mitNamensformen(
        std::string_view name, const std::function<imap::ImapBefehl(const std::string&)>& bauen,
        std::string_view literalAbgelehnt = "Server will das Literal nicht");
    // `befehl` <name> [`rest`] through mitNamensformen.
    std::vector<imap::ImapAntwort> mitName(std::string_view befehl, std::string_view name,
                                           std::string_view rest = {});
    // Sends the pieces of a command, waiting for "+" after each literal announcement; returns its
    // tag. A server that refuses a literal raises `literalAbgelehnt`.
    std::string senden(const imap::ImapBefehl& befehl,
                       std::string_view literalAbgelehnt = "Server will das Literal nicht");
    // Reads responses until the one tagged `tag`; the untagged ones before it and that one.
    std::pair<std::vector<imap::ImapAntwort>, imap::ImapAntwort> lesenBis(std::string_view tag);
    // The same, handing each untagged response on as soon as it is complete.
    imap::ImapAntwort lesenBis(std::string_view tag,
                               const std::function<void(imap::ImapAntwort&&)>& jedeUnmarkierte);
    imap::ImapAntwort naechsteAntwort();
    void schreiben(std::string_view daten);
    void pruefeOk(const imap::ImapAntwort& markiert) const;

    std::string draht(std::string_view name) const;
    void mitUids(std::string_view befehl, std::span<const std::int64_t> uids,
                 std::string_view rest);

    ImapZiel ziel_;
    std::optional<Verbindung> verbindung_;
    imap::ImapLeser leser_;
    std::uint64_t zaehler_ = 0;
    std::vector<std::string> faehigkeiten_;
    std::string trenner_ = ".";
    bool utf8_ = false;  // the server enabled UTF8=ACCEPT
    // The folder the last `waehlen` selected, and whether read-only.
    std::optional<std::pair<std::string, bool>> gewaehlt_;
};

}  // namespace nevlo

/*
 * Drives one IMAP session over a Verbindung: anmelden() opens the connection, reads the greeting,
 * optionally upgrades with STARTTLS, logs in, and records the capabilities and whether UTF8=ACCEPT
 * is enabled; every later call needs that session. A command goes from an ImapBefehl through
 * senden(), which writes its pieces and waits for a continuation before each literal, to
 * lesenBis(), which passes on untagged responses until the tagged answer, and pruefeOk(), which
 * turns NO or BAD into Abgelehnt. The connection, the reader leser_, the tag counter, utf8_ and
 * the selected folder gewaehlt_ are shared state that anmelden() resets. Folder names go out
 * encoded and, after a refusal, once more in the unchanged form a server may have listed.
 */
#include "Imap.h"

#include "ImapOrdnername.h"
#include "MailDatum.h"
#include "UidMenge.h"
#include "Zeichensatz.h"
#include "grundlagen/Text.h"
#include "grundlagen/Zeit.h"

#include <algorithm>
#include <functional>
#include <map>

namespace nevlo {

using namespace imap;

namespace {

// One response may hold up to this much text beside its literals, and this many literal bytes: a
// whole message of a large mailbox, but not unbounded memory for a hostile server.
constexpr std::size_t maxZeilenBytes = 16u << 20;
// 16u << 20 is 16 MiB of line text and 512u << 20 is 512 MiB of literal bytes; both limits go to
// every ImapLeser this file builds: in the constructor, at sign-in and after STARTTLS.
constexpr std::size_t maxLiteralBytes = 512u << 20;

// STATUS commands sent before their answers are read. A bound keeps both sides' socket buffers
// from filling up, which would stall a server that stops reading while it cannot write.
constexpr std::size_t statusBuendel = 64;

// BODY.PEEK leaves \Seen unchanged while the headers are read; UID, FLAGS, RFC822.SIZE and
// INTERNALDATE give kopfAus its uid, its three flags, its size and its fallback date.
constexpr std::string_view kopfFelder =
    "(UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (FROM TO CC REPLY-TO SUBJECT "
    "DATE MESSAGE-ID CONTENT-TYPE)])";

// Flags and capability names compare without regard to ASCII case, so "\seen" matches "\Seen"; the
// same test serves kann() for capabilities.
bool hatFlagge(const std::vector<std::string>& flaggen, std::string_view flagge) {
    return std::any_of(flaggen.begin(), flaggen.end(),
                       [&](const std::string& f) { return gleichOhneGross(f, flagge); });
}

// Joins with single spaces and no trailing blank; an empty list gives an empty string, so the flag
// lists built here fit straight into parentheses.
std::string verbunden(const std::vector<std::string>& worte) {
    std::string text;
    for (const std::string& wort : worte) {
        if (!text.empty()) text += ' ';
        text += wort;
    }
    return text;
}

// The server's reply to a refused login, for the user to read: mark-up removed, trimmed, at most
// 300 characters.
std::string serverText(std::string_view antwort) {
    // Everything from a '<' through the next '>' is dropped, and an unclosed '<' drops the rest:
    // "[AUTH] <b>Login</b> failed" becomes "[AUTH] Login failed".
    std::string text;
    bool inMarkierung = false;
    for (const char zeichen : antwort) {
        if (zeichen == '<') inMarkierung = true;
        if (!inMarkierung) text += zeichen;
        if (zeichen == '>') inMarkierung = false;
    }
    text = gueltigesUtf8(trimme(text));
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx); the cut falls on the lead
    // byte of the 301st character, so no character is split.
    std::size_t zeichenAnzahl = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++zeichenAnzahl > 300) return text.substr(0, i);
    }
    return text;
}

// Compares in ASCII lower case, so "Please log in via your Web Browser" is a web alert; the result
// travels in AnmeldeFehler beside the text.
bool istWebalert(std::string_view text) {
    const std::string klein = kleinAscii(text);
    return klein.find("webalert") != std::string::npos ||
           klein.find("web browser") != std::string::npos;
}

// The user's word for what a folder is for, from its special-use flags, its name "INBOX" or a
// well-known name.
std::string rolleAusFlaggen(const std::vector<std::string>& flaggen) {
    // The first table entry whose flag the folder carries wins: a folder flagged both \Trash and
    // \Archive becomes "papierkorb".
    static constexpr std::pair<std::string_view, std::string_view> tabelle[] = {
        {"\\Trash", "papierkorb"}, {"\\Junk", "spam"},      {"\\Sent", "gesendet"},
        {"\\Drafts", "entwuerfe"}, {"\\Archive", "archiv"},
    };
    for (const auto& [flagge, rolle] : tabelle) {
        if (hatFlagge(flaggen, flagge)) return std::string(rolle);
    }
    return {};
}

std::string rolleAusName(std::string_view name) {
    if (gleichOhneGross(name, "INBOX")) return "posteingang";
    // Only an exact "INBOX" is the inbox; a child such as "INBOX.Sent" loses its six-character
    // prefix and is matched as "Sent".
    if (beginntOhneGross(name, "INBOX.") || beginntOhneGross(name, "INBOX/")) name.remove_prefix(6);
    static constexpr std::pair<std::string_view, std::string_view> tabelle[] = {
        {"trash", "papierkorb"},
        {"papierkorb", "papierkorb"},
        {"deleted items", "papierkorb"},
        {"junk", "spam"},
        {"spam", "spam"},
        {"sent", "gesendet"},
        {"gesendet", "gesendet"},
        {"sent items", "gesendet"},
        {"drafts", "entwuerfe"},
        {"entwürfe", "entwuerfe"},
        {"archive", "archiv"},
    };
    // Only ASCII letters are lowered, so "Entwürfe" becomes "entwürfe" and still hits its entry,
    // while a name in other case forms of non-ASCII letters does not.
    const std::string klein = kleinAscii(name);
    for (const auto& [bekannt, rolle] : tabelle) {
        if (klein == bekannt) return std::string(rolle);
    }
    return {};
}

// Each role but the inbox once: folders whose role came from a flag first, then the others, each
// in listing order. A folder that finds its role taken loses it; the holder is marked `doppelt`.
void rollenEindeutig(std::vector<Ordner>& liste, const std::vector<bool>& ausFlagge) {
    std::map<std::string, std::size_t> vergeben;
    for (const bool durchgangFlaggen : {true, false}) {
        for (std::size_t i = 0; i < liste.size(); ++i) {
            Ordner& ordner = liste[i];
            if (ausFlagge[i] != durchgangFlaggen || ordner.rolle.empty() ||
                ordner.rolle == "posteingang")
                continue;
            // vergeben maps a role to the index of its first holder. Example: "Sent" by name at
            // index 0, a \Sent-flagged folder at index 1; the flag pass gives index 1 "gesendet",
            // the name pass finds it taken, clears index 0's role and marks index 1 doppelt.
            const auto [platz, neu] = vergeben.try_emplace(ordner.rolle, i);
            if (neu) continue;
            liste[platz->second].doppelt = true;
            ordner.rolle.clear();
        }
    }
}

// The summary of one message from its FETCH response; none for FETCH lines of the server's own
// (flag changes of other messages), which carry no header.
std::optional<Kopf> kopfAus(const ImapAntwort& antwort) {
    // A response without a UID or without the header section yields nothing, so unrelated FETCH
    // lines never become list entries.
    const auto fetch = fetchLesen(antwort);
    if (!fetch || !fetch->uid || !fetch->kopf) return std::nullopt;
    const std::string& kopf = *fetch->kopf;
    Kopf eintrag;
    eintrag.uid = *fetch->uid;
    const auto absender = mime::adressen(mime::kopfWertRoh(kopf, "From"));
    if (!absender.empty()) eintrag.von = absender.front();
    eintrag.an = mime::adressen(mime::kopfWertRoh(kopf, "To"));
    eintrag.cc = mime::adressen(mime::kopfWertRoh(kopf, "Cc"));
    eintrag.betreff = mime::kopfWert(kopf, "Subject");
    eintrag.messageId = mime::kopfWert(kopf, "Message-ID");
    // The date comes from the Date header, failing that from INTERNALDATE, failing that from the
    // current time, so every entry carries some date.
    if (const auto datum = mailDatumLesen(mime::kopfWertRoh(kopf, "Date"))) {
        eintrag.datum = datum->sekunden;
    } else if (const auto intern = imapDatumLesen(fetch->internesDatum.value_or(""))) {
        eintrag.datum = intern->sekunden;
    } else {
        eintrag.datum = jetzt();
    }
    // Without a FLAGS item the three flags stay as Kopf initialises them.
    if (fetch->flaggen) {
        eintrag.gelesen = hatFlagge(*fetch->flaggen, "\\Seen");
        eintrag.wichtig = hatFlagge(*fetch->flaggen, "\\Flagged");
        eintrag.beantwortet = hatFlagge(*fetch->flaggen, "\\Answered");
    }
    // Only the top-level type is judged: "multipart/mixed" or any "application/..." counts as an
    // attachment, "multipart/alternative" does not.
    const std::string typ = kleinAscii(mime::kopfWertRoh(kopf, "Content-Type"));
    eintrag.anhang = typ.starts_with("multipart/mixed") || typ.starts_with("application/");
    eintrag.groesse = fetch->groesse.value_or(0);
    return eintrag;
}

// The server answered a command with NO or BAD: the stream is still in step, so a second try
// with another form of a folder name may follow.
struct Abgelehnt : ImapFehler {
    using ImapFehler::ImapFehler;
};

// A timeout while literal bytes are still owed is reported as a broken connection, because the
// response was already partly received; kinds not listed read "Verbindung zu".
ImapFehler leseFehler(const VerbindungsFehler& fehler, bool literalOffen) {
    using Art = VerbindungsFehler::Art;
    switch (fehler.art()) {
        case Art::Zeitueberschreitung:
            return ImapFehler(literalOffen ? "Verbindung abgebrochen"
                                           : "Zeitüberschreitung beim Mailserver");
        case Art::Abgebrochen:
            return ImapFehler("Verbindung abgebrochen");
        case Art::Geschlossen:
            return ImapFehler("Keine Verbindung");
        default:
            return ImapFehler("Verbindung zu");
    }
}

}  // namespace

// Construction does not connect; until anmelden() succeeds, writing and reading throw "Keine
// Verbindung".
Imap::Imap(ImapZiel ziel) : ziel_(std::move(ziel)), leser_(maxZeilenBytes, maxLiteralBytes) {}

Imap::~Imap() = default;

// ---- Connection and commands -------------------------------------------------------------------

void Imap::schreiben(std::string_view daten) {
    if (!verbindung_ || !verbindung_->istOffen()) throw ImapFehler("Keine Verbindung");
    try {
        // Below 64 KiB the CRLF is added to a copy so the line leaves in one write; larger data,
        // such as a message literal, is written in place followed by a separate CRLF instead of
        // being copied.
        if (daten.size() < 65536) {
            std::string zeile(daten);
            zeile += "\r\n";
            verbindung_->schreiben(zeile);
        } else {
            verbindung_->schreiben(daten);
            verbindung_->schreiben("\r\n");
        }
    } catch (const VerbindungsFehler& fehler) {
        // Both outcomes are plain ImapFehler, not Abgelehnt, so mitNamensformen does not retry a
        // command whose connection failed.
        if (fehler.art() == VerbindungsFehler::Art::Geschlossen)
            throw ImapFehler("Keine Verbindung");
        throw ImapFehler("Senden fehlgeschlagen");
    }
}

// A response can need many reads, a large literal above all; the loop feeds bytes to leser_ until
// it yields a whole response, then parses it.
ImapAntwort Imap::naechsteAntwort() {
    if (!verbindung_) throw ImapFehler("Keine Verbindung");
    while (true) {
        if (auto antwort = leser_.naechste()) return antwortLesen(std::move(*antwort));
        std::string bytes;
        try {
            bytes = verbindung_->lies();
        } catch (const VerbindungsFehler& fehler) {
            throw leseFehler(fehler, leser_.fehlendeLiteralBytes() > 0);
        }
        leser_.fuettere(bytes);
    }
}

std::string Imap::senden(const ImapBefehl& befehl, std::string_view literalAbgelehnt) {
    // zaehler_ restarts at 0 with each sign-in, so the first command of a session is tagged
    // imapTag(1) and each later one gets the next number.
    const std::string tag = imapTag(++zaehler_);
    const std::vector<std::string> stuecke = befehl.stuecke(tag);
    for (std::size_t i = 0; i < stuecke.size(); ++i) {
        schreiben(stuecke[i]);
        // After the last piece nothing is awaited here; the caller reads up to the tagged answer
        // with the returned tag.
        if (i + 1 == stuecke.size()) break;
        // A literal goes out only after the server asked for it; data it sends meanwhile does
        // not matter here.
        while (true) {
            const ImapAntwort antwort = naechsteAntwort();
            if (antwort.art == Antwortart::fortsetzung) break;
            // A tagged answer while a continuation is awaited means the literal was refused; it
            // becomes Abgelehnt with the caller's text, which mitNamensformen also treats as a
            // refusal.
            if (antwort.art == Antwortart::markiert) throw Abgelehnt(std::string(literalAbgelehnt));
        }
    }
    return tag;
}

// Continuations and tagged answers with other tags are dropped; the tagged answer for `tag` is
// returned whatever its status, and checking it is the caller's job.
ImapAntwort Imap::lesenBis(std::string_view tag,
                           const std::function<void(ImapAntwort&&)>& jedeUnmarkierte) {
    while (true) {
        ImapAntwort antwort = naechsteAntwort();
        if (antwort.art == Antwortart::markiert && antwort.tag == tag) return antwort;
        if (antwort.art == Antwortart::unmarkiert) jedeUnmarkierte(std::move(antwort));
    }
}

// Keeps every untagged response in memory until the end; kopfListe uses the callback form to
// handle them as they arrive instead.
std::pair<std::vector<ImapAntwort>, ImapAntwort> Imap::lesenBis(std::string_view tag) {
    std::vector<ImapAntwort> unmarkiert;
    ImapAntwort markiert =
        lesenBis(tag, [&](ImapAntwort&& antwort) { unmarkiert.push_back(std::move(antwort)); });
    return {std::move(unmarkiert), std::move(markiert)};
}

// NO and BAD both become Abgelehnt with the server's trimmed text, or a general text when the
// server sent none.
void Imap::pruefeOk(const ImapAntwort& markiert) const {
    if (markiert.status == Status::ok) return;
    std::string text(trimme(markiert.rest));
    if (text.empty()) text = "Der Mailserver hat den Befehl abgelehnt";
    throw Abgelehnt(gueltigesUtf8(text));
}

// The untagged responses are returned only when the tagged status is OK; otherwise pruefeOk throws
// and they are lost.
std::vector<ImapAntwort> Imap::ausfuehren(const ImapBefehl& befehl,
                                          std::string_view literalAbgelehnt) {
    const std::string tag = senden(befehl, literalAbgelehnt);
    auto [unmarkiert, markiert] = lesenBis(tag);
    pruefeOk(markiert);
    return std::move(unmarkiert);
}

std::vector<ImapAntwort> Imap::mitNamensformen(
    std::string_view name, const std::function<ImapBefehl(const std::string&)>& bauen,
    std::string_view literalAbgelehnt) {
    // The first try uses the encoded form from draht(). Only Abgelehnt leads to a second try, and
    // only when ordnernameUnveraendert offers another form; connection failures, and a second
    // refusal, propagate.
    try {
        return ausfuehren(bauen(draht(name)), literalAbgelehnt);
    } catch (const Abgelehnt&) {
        // A name a server listed in bytes that are not modified UTF-7 reads like a name of ours;
        // its unchanged form is the second guess.
        const auto unveraendert = ordnernameUnveraendert(name, utf8_);
        if (!unveraendert) throw;
        return ausfuehren(bauen(*unveraendert), literalAbgelehnt);
    }
}

// The encoding follows utf8_: once UTF8=ACCEPT is enabled names go as UTF-8, before that in
// modified UTF-7.
std::string Imap::draht(std::string_view name) const {
    return ordnernameSchreiben(name, utf8_);
}

std::vector<ImapAntwort> Imap::mitName(std::string_view befehl, std::string_view name,
                                       std::string_view rest) {
    // The lambda captures by reference; it runs only inside mitNamensformen, while befehl, name
    // and rest are still alive.
    return mitNamensformen(name, [&](const std::string& drahtname) {
        ImapBefehl ergebnis(befehl);
        ergebnis.zeichenkette(drahtname, utf8_);
        if (!rest.empty()) ergebnis.wort(rest);
        return ergebnis;
    });
}

// The untagged responses are discarded; the call only checks that the tagged status is OK.
void Imap::mitUids(std::string_view befehl, std::span<const std::int64_t> uids,
                   std::string_view rest) {
    ImapBefehl ergebnis(befehl);
    ergebnis.wort(uidMenge(uids));
    if (!rest.empty()) ergebnis.wort(rest);
    ausfuehren(ergebnis);
}

// ---- Sign-in -----------------------------------------------------------------------------------

void Imap::anmelden(std::string_view benutzer, std::string_view kennwort) {
    // An unknown security setting fails before any connection is opened.
    const auto sicherheit = sicherheitAusText(ziel_.sicher);
    if (!sicherheit) throw ImapFehler("Unbekannte Verschlüsselung: " + gueltigesUtf8(ziel_.sicher));
    Verbindungsziel verbindungsziel{ziel_.host,    ziel_.port,
                                    *sicherheit,   std::chrono::seconds(ziel_.frist),
                                    ziel_.pruefen, ziel_.lokalErlaubt};
    try {
        verbindung_.emplace(Verbindung::oeffnen(verbindungsziel));
    } catch (const VerbindungsFehler& fehler) {
        // A target refused by the connection's own rules keeps its message; any other connection
        // failure is reported with the connection's detail.
        if (fehler.art() == VerbindungsFehler::Art::NichtErlaubt) throw ImapFehler(fehler.what());
        throw ImapFehler("Keine Verbindung zum Mailserver (" + fehler.detail() + ")");
    }
    // A second anmelden() on the same object starts clean: a new reader, tags from 1, no
    // capabilities, UTF-8 off and no folder selected.
    leser_ = ImapLeser(maxZeilenBytes, maxLiteralBytes);
    zaehler_ = 0;
    faehigkeiten_.clear();
    utf8_ = false;
    gewaehlt_.reset();

    const ImapAntwort gruss = naechsteAntwort();
    // Any greeting other than an untagged OK ends the sign-in.
    if (gruss.art != Antwortart::unmarkiert || gruss.status != Status::ok)
        throw ImapFehler("Der Mailserver antwortet nicht mit OK");

    if (*sicherheit == Sicherheit::Starttls) {
        try {
            ausfuehren(ImapBefehl("STARTTLS"));
            // Whatever came after the answer was sent in plaintext: it must not pass as
            // protected. The connection drops its buffer; so does the reader.
            leser_ = ImapLeser(maxZeilenBytes, maxLiteralBytes);
            verbindung_->tlsStarten();
        } catch (const MailFehler&) {
            throw ImapFehler("STARTTLS fehlgeschlagen");
        }
    }

    try {
        ImapBefehl login("LOGIN");
        // User and password both travel as literals, so quotes, backslashes or non-ASCII bytes in
        // them need no escaping; senden waits for a continuation before each.
        login.literal(benutzer).literal(kennwort);
        const std::string tag = senden(login, "Server will das Literal nicht");
        const ImapAntwort antwort = lesenBis(tag).second;
        if (antwort.status != Status::ok) {
            const std::string text = serverText(antwort.rest);
            throw AnmeldeFehler(text, istWebalert(text));
        }
    } catch (const AnmeldeFehler&) {
        throw;
    } catch (const ImapFehler& fehler) {
        // Any other failure during login, a refused literal or a lost connection included, is
        // reported to the user as a sign-in failure.
        throw AnmeldeFehler(serverText(fehler.what()), istWebalert(fehler.what()));
    }

    // Capabilities are read only after LOGIN, so faehigkeiten_ describes the signed-in session;
    // before this kann() is false for everything.
    for (const ImapAntwort& antwort : ausfuehren(ImapBefehl("CAPABILITY"))) {
        if (antwort.wort == "CAPABILITY") faehigkeiten_ = faehigkeitenLesen(antwort.daten);
    }
    // utf8_ is set only when the server's ENABLED reply names UTF8=ACCEPT; a refusal or an empty
    // reply leaves it false.
    if (kann("UTF8=ACCEPT")) {
        try {
            for (const ImapAntwort& antwort : ausfuehren(ImapBefehl("ENABLE UTF8=ACCEPT"))) {
                if (antwort.wort == "ENABLED" &&
                    hatFlagge(faehigkeitenLesen(antwort.daten), "UTF8=ACCEPT"))
                    utf8_ = true;
            }
        } catch (const ImapFehler&) {
            // Without it names travel in modified UTF-7, which every server reads.
        }
    }
}

// Idempotent: after the first call verbindung_ is empty and later calls return at once; every
// other method then throws "Keine Verbindung".
void Imap::abmelden() noexcept {
    if (!verbindung_) return;
    try {
        ausfuehren(ImapBefehl("LOGOUT"));
    } catch (...) {
        // The session ends either way.
    }
    verbindung_->schliessen();
    verbindung_.reset();
}

bool Imap::kann(std::string_view faehigkeit) const {
    return hatFlagge(faehigkeiten_, faehigkeit);
}

// ---- Folders -----------------------------------------------------------------------------------

std::vector<Ordner> Imap::ordner() {
    // LIST "" "*" lists the folders at every level of the hierarchy.
    ImapBefehl liste("LIST");
    liste.zeichenkette("", false).zeichenkette("*", false);
    std::vector<Ordner> ergebnis;
    std::vector<std::string> drahtnamen;
    std::vector<bool> rolleAusFlagge;
    for (const ImapAntwort& antwort : ausfuehren(liste)) {
        const auto eintrag = listeLesen(antwort);
        if (!eintrag || antwort.wort != "LIST") continue;
        // trenner_ ends up with the last non-empty delimiter in the listing.
        if (eintrag->trenner && !eintrag->trenner->empty()) trenner_ = *eintrag->trenner;
        Ordner ordner;
        // The decoded name is what callers see; drahtnamen keeps the form the server sent, which
        // the STATUS commands and their replies use.
        ordner.name = ordnernameLesen(eintrag->name, utf8_).text;
        ordner.waehlbar = !hatFlagge(eintrag->flaggen, "\\Noselect") &&
                          !hatFlagge(eintrag->flaggen, "\\NonExistent");
        ordner.rolle = rolleAusFlaggen(eintrag->flaggen);
        // Recorded before the name fallback, so rollenEindeutig can give flagged folders priority.
        rolleAusFlagge.push_back(!ordner.rolle.empty());
        if (ordner.rolle.empty()) ordner.rolle = rolleAusName(ordner.name);
        ergebnis.push_back(std::move(ordner));
        drahtnamen.push_back(eintrag->name);
    }

    // The counts: STATUS commands go out in bundles and their answers are read afterwards, one
    // round trip per bundle instead of one per folder.
    std::map<std::string, std::size_t> nachDrahtname;
    std::vector<ImapBefehl> befehle;
    for (std::size_t i = 0; i < ergebnis.size(); ++i) {
        if (!ergebnis[i].waehlbar) continue;
        // Folders that cannot be selected get no STATUS and keep zero counts; replies are matched
        // back by the name the server sent.
        nachDrahtname.emplace(drahtnamen[i], i);
        ImapBefehl status("STATUS");
        status.zeichenkette(drahtnamen[i], utf8_).wort("(MESSAGES UNSEEN UIDVALIDITY)");
        befehle.push_back(std::move(status));
    }
    const auto zaehlen = [&](const std::vector<ImapAntwort>& antworten) {
        for (const ImapAntwort& antwort : antworten) {
            const auto status = statusLesen(antwort);
            if (!status) continue;
            const auto platz = nachDrahtname.find(status->name);
            if (platz == nachDrahtname.end()) continue;
            Ordner& ordner = ergebnis[platz->second];
            // An item missing from the reply counts as 0.
            const auto wert = [&](const char* name) {
                const auto it = status->werte.find(name);
                return it == status->werte.end() ? 0 : it->second;
            };
            ordner.anzahl = wert("MESSAGES");
            ordner.ungelesen = wert("UNSEEN");
            ordner.uidvalidity = wert("UIDVALIDITY");
        }
    };
    // A name that needs a literal waits for the server's go-ahead, which cannot be told apart
    // from other answers in a pipeline: such commands go out one at a time afterwards.
    std::vector<const ImapBefehl*> einzeln;
    std::vector<const ImapBefehl*> gebuendelt;
    for (const ImapBefehl& befehl : befehle)
        (befehl.stuecke("").size() == 1 ? gebuendelt : einzeln).push_back(&befehl);
    // With 150 selectable folders the bundles are 0-63, 64-127 and 128-149: three round trips.
    for (std::size_t anfang = 0; anfang < gebuendelt.size(); anfang += statusBuendel) {
        const std::size_t ende = std::min(gebuendelt.size(), anfang + statusBuendel);
        std::vector<std::string> tags;
        for (std::size_t i = anfang; i < ende; ++i) {
            tags.push_back(imapTag(++zaehler_));
            schreiben(gebuendelt[i]->stuecke(tags.back()).front());
        }
        // A failing STATUS leaves its folder with zeros.
        for (const std::string& tag : tags)
            zaehlen(lesenBis(tag).first);
    }
    for (const ImapBefehl* befehl : einzeln) {
        try {
            // senden waits for the continuation before the literal, as a bundle could not.
            zaehlen(lesenBis(senden(*befehl)).first);
        } catch (const ImapFehler&) {
            // As above: the folder keeps zeros.
        }
    }
    // Roles are made unique only after the counts, so doppelt and cleared roles reflect the whole
    // listing.
    rollenEindeutig(ergebnis, rolleAusFlagge);
    return ergebnis;
}

Auswahl Imap::waehlen(std::string_view name, bool nurLesen) {
    // The choice is recorded before the command is sent, so speicher() can restore it afterwards.
    gewaehlt_ = {std::string(name), nurLesen};
    Auswahl auswahl;
    for (const ImapAntwort& antwort : mitName(nurLesen ? "EXAMINE" : "SELECT", name)) {
        if (antwort.wort == "EXISTS" && antwort.nummer) auswahl.anzahl = *antwort.nummer;
        // The UIDVALIDITY number comes from the response code of an untagged OK; missing EXISTS or
        // UIDVALIDITY leave Auswahl's initial values.
        if (antwort.status == Status::ok && antwort.code.name == "UIDVALIDITY") {
            if (const auto zahl = codeZahl(antwort.code)) auswahl.uidvalidity = *zahl;
        }
    }
    return auswahl;
}

void Imap::ordnerAnlegen(std::string_view name) {
    // A new name has only its encoded form.
    ImapBefehl anlegen("CREATE");
    anlegen.zeichenkette(draht(name), utf8_);
    // A refused CREATE throws before SUBSCRIBE, so a failed creation leaves no subscription
    // behind.
    ausfuehren(anlegen);
    ImapBefehl abonnieren("SUBSCRIBE");
    abonnieren.zeichenkette(draht(name), utf8_);
    ausfuehren(abonnieren);
}

std::vector<std::string> Imap::abonnements() {
    ImapBefehl lsub("LSUB");
    lsub.zeichenkette("", false).zeichenkette("*", false);
    std::vector<std::string> namen;
    for (const ImapAntwort& antwort : ausfuehren(lsub)) {
        const auto eintrag = listeLesen(antwort);
        // Only LSUB lines count, with names decoded as in ordner().
        if (eintrag && antwort.wort == "LSUB")
            namen.push_back(ordnernameLesen(eintrag->name, utf8_).text);
    }
    return namen;
}

void Imap::abonnieren(std::string_view name, bool an) {
    mitName(an ? "SUBSCRIBE" : "UNSUBSCRIBE", name);
}

void Imap::ordnerUmbenennen(std::string_view alt, std::string_view neu) {
    const std::string neuerName = draht(neu);
    // The old name may need its unchanged form; the new one only ever has its encoded form.
    mitNamensformen(alt, [&](const std::string& drahtname) {
        ImapBefehl rename("RENAME");
        rename.zeichenkette(drahtname, utf8_).zeichenkette(neuerName, utf8_);
        return rename;
    });
}

void Imap::ordnerLoeschen(std::string_view name) {
    // Runs LIST "" with the given pattern and keeps only the LIST entries.
    const auto liste = [&](std::string_view muster) {
        ImapBefehl befehl("LIST");
        befehl.zeichenkette("", false).zeichenkette(muster, utf8_);
        std::vector<ListEintrag> eintraege;
        for (const ImapAntwort& antwort : ausfuehren(befehl)) {
            auto eintrag = listeLesen(antwort);
            if (eintrag && antwort.wort == "LIST") eintraege.push_back(std::move(*eintrag));
        }
        return eintraege;
    };

    // The form the server lists: the encoded name, or for a name it sent unencoded that one.
    std::string eigener = draht(name);
    // Only when an unchanged form exists is the encoded name checked in the listing; if the server
    // does not list it, the unchanged form is used for the rest.
    if (const auto unveraendert = ordnernameUnveraendert(name, utf8_)) {
        const auto gelistet = liste(eigener);
        const bool gefunden = std::any_of(gelistet.begin(), gelistet.end(),
                                          [&](const ListEintrag& e) { return e.name == eigener; });
        if (!gefunden) eigener = *unveraendert;
    }

    std::string trenner;
    // LIST "" "" answers with the hierarchy delimiter alone, which the subfolder pattern needs.
    for (const ListEintrag& eintrag : liste("")) {
        if (eintrag.trenner && !eintrag.trenner->empty()) trenner = *eintrag.trenner;
    }
    if (!trenner.empty()) trenner_ = trenner;

    // "%" and "*" in the name are wildcards to LIST: only names below this very folder count.
    std::vector<std::string> unterordner;
    if (!trenner.empty()) {
        const std::string praefix = eigener + trenner;
        for (ListEintrag& eintrag : liste(praefix + "*")) {
            if (eintrag.name.starts_with(praefix)) unterordner.push_back(std::move(eintrag.name));
        }
    }
    // Longest names first, so deeper folders go before their parents: "A/B/C", then "A/B", then
    // "A" itself, appended last.
    std::sort(unterordner.begin(), unterordner.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    unterordner.push_back(eigener);
    for (const std::string& wire : unterordner) {
        ImapBefehl abbestellen("UNSUBSCRIBE");
        abbestellen.zeichenkette(wire, utf8_);
        try {
            ausfuehren(abbestellen);
        } catch (const ImapFehler&) {
            // A folder that was never subscribed is deleted all the same.
        }
        ImapBefehl loeschen("DELETE");
        loeschen.zeichenkette(wire, utf8_);
        // A refused DELETE throws and stops the loop, so the folders after it remain.
        ausfuehren(loeschen);
    }
    // An OK to DELETE is not taken as proof: if the folder is still listed under its exact name
    // the call fails.
    for (const ListEintrag& eintrag : liste(eigener)) {
        if (eintrag.name == eigener)
            throw ImapFehler("Der Mailserver hat den Ordner nicht gelöscht.");
    }
}

std::optional<Speicher> Imap::speicher() noexcept {
    try {
        // QUOTA storage values count units of 1024 bytes: 2048 used of 10240 gives 2 MiB of 10
        // MiB. Only a positive limit is used; otherwise the use is counted below with limit 0.
        if (kann("QUOTA")) {
            try {
                ImapBefehl befehl("GETQUOTAROOT");
                befehl.zeichenkette("INBOX", false);
                for (const ImapAntwort& antwort : ausfuehren(befehl)) {
                    const auto quota = quotaLesen(antwort);
                    if (!quota) continue;
                    for (const QuotaEintrag& eintrag : quota->eintraege) {
                        if (eintrag.name == "STORAGE" && eintrag.grenze > 0)
                            return Speicher{eintrag.belegt * 1024, eintrag.grenze * 1024};
                    }
                }
            } catch (const ImapFehler&) {
                // Counting below still tells the use.
            }
        }
        std::uint64_t summe = 0;
        const bool statusGroesse = kann("STATUS=SIZE");
        // Counting opens folders; later commands must still work on the caller's choice.
        const auto vorher = gewaehlt_;
        for (const Ordner& ordner : this->ordner()) {
            if (!ordner.waehlbar) continue;
            // With STATUS=SIZE each folder's size is asked directly; otherwise each non-empty
            // folder is opened read-only and its messages' RFC822.SIZE values are summed.
            if (statusGroesse) {
                for (const ImapAntwort& antwort : mitName("STATUS", ordner.name, "(SIZE)")) {
                    if (const auto daten = statusLesen(antwort)) {
                        if (const auto it = daten->werte.find("SIZE"); it != daten->werte.end())
                            summe += it->second;
                    }
                }
            } else if (ordner.anzahl > 0) {
                waehlen(ordner.name, true);
                for (const ImapAntwort& antwort :
                     ausfuehren(ImapBefehl("FETCH 1:* (RFC822.SIZE)"))) {
                    if (const auto fetch = fetchLesen(antwort); fetch && fetch->groesse)
                        summe += *fetch->groesse;
                }
            }
        }
        // The earlier choice is reselected with its read-only setting; if no folder was selected
        // before, the last one counted stays selected.
        if (vorher && gewaehlt_ != vorher) waehlen(vorher->first, vorher->second);
        return Speicher{summe, 0};
    } catch (...) {
        return std::nullopt;
    }
}

// ---- Messages ----------------------------------------------------------------------------------

std::vector<std::uint32_t> Imap::suche(std::string_view kriterien) {
    ImapBefehl befehl("UID SEARCH");
    // The criteria go out unchanged as one word, so the caller supplies valid IMAP search syntax.
    befehl.wort(kriterien);
    for (const ImapAntwort& antwort : ausfuehren(befehl)) {
        // The first SEARCH response is the result; when none arrives the result is empty.
        if (auto uids = sucheLesen(antwort)) return std::move(*uids);
    }
    return {};
}

std::vector<FlaggenStand> Imap::flaggenListe(std::uint64_t anzahl) {
    // An empty folder skips the command, where the set 1:* names no message.
    if (anzahl == 0) return {};
    std::vector<FlaggenStand> liste;
    for (const ImapAntwort& antwort : ausfuehren(ImapBefehl("UID FETCH 1:* (UID FLAGS)"))) {
        const auto fetch = fetchLesen(antwort);
        if (!fetch || !fetch->uid) continue;
        const std::vector<std::string> keine;
        // A line without FLAGS counts as unread, unflagged and unanswered.
        const auto& flaggen = fetch->flaggen ? *fetch->flaggen : keine;
        liste.push_back({*fetch->uid, hatFlagge(flaggen, "\\Seen"), hatFlagge(flaggen, "\\Flagged"),
                         hatFlagge(flaggen, "\\Answered")});
    }
    // Sorted by UID, since servers need not answer in UID order.
    std::sort(liste.begin(), liste.end(),
              [](const FlaggenStand& a, const FlaggenStand& b) { return a.uid < b.uid; });
    return liste;
}

std::vector<Kopf> Imap::kopfListe(std::span<const std::int64_t> uids) {
    if (uids.empty()) return {};
    ImapBefehl befehl("UID FETCH");
    befehl.wort(uidMenge(uids)).wort(kopfFelder);
    std::vector<Kopf> liste;
    // Each summary is made as its response arrives, while the server still writes the next ones.
    const std::string tag = senden(befehl);
    // The tagged status is checked only after streaming; on NO or BAD the summaries built so far
    // are discarded with the exception.
    pruefeOk(lesenBis(tag, [&](ImapAntwort&& antwort) {
        if (auto eintrag = kopfAus(antwort)) liste.push_back(std::move(*eintrag));
    }));
    return liste;
}

std::string Imap::roh(std::int64_t uid) {
    const std::int64_t eine[] = {uid};
    ImapBefehl befehl("UID FETCH");
    // BODY.PEEK[] fetches the whole message without setting \Seen.
    befehl.wort(uidMenge(eine)).wort("(BODY.PEEK[])");
    for (ImapAntwort& antwort : ausfuehren(befehl)) {
        auto fetch = fetchLesen(antwort);
        // A FETCH line without a UID is accepted as the answer; a line naming another UID is
        // skipped.
        if (fetch && fetch->inhalt && (!fetch->uid || *fetch->uid == uid))
            return std::move(*fetch->inhalt);
    }
    throw ImapFehler("Nachricht nicht gefunden");
}

void Imap::flaggen(std::span<const std::int64_t> uids, std::string_view flagge, bool setzen) {
    if (uids.empty()) return;
    // SILENT asks the server not to echo the new flags; "\Seen" with setzen true sends "UID STORE
    // <set> +FLAGS.SILENT (\Seen)".
    mitUids(
        "UID STORE", uids,
        std::string(setzen ? "+FLAGS.SILENT (" : "-FLAGS.SILENT (") + std::string(flagge) + ")");
}

void Imap::kopieren(std::span<const std::int64_t> uids, std::string_view ziel) {
    if (uids.empty()) return;
    const std::string menge = uidMenge(uids);
    mitNamensformen(ziel, [&](const std::string& drahtname) {
        ImapBefehl befehl("UID COPY");
        befehl.wort(menge).zeichenkette(drahtname, utf8_);
        return befehl;
    });
}

void Imap::verschieben(std::span<const std::int64_t> uids, std::string_view ziel) {
    if (uids.empty()) return;
    if (kann("MOVE")) {
        const std::string menge = uidMenge(uids);
        mitNamensformen(ziel, [&](const std::string& drahtname) {
            ImapBefehl befehl("UID MOVE");
            befehl.wort(menge).zeichenkette(drahtname, utf8_);
            return befehl;
        });
        return;
    }
    // Without MOVE the messages are copied and then removed from the source through
    // endgueltigLoeschen.
    kopieren(uids, ziel);
    endgueltigLoeschen(uids);
}

void Imap::endgueltigLoeschen(std::span<const std::int64_t> uids) {
    if (uids.empty()) return;
    mitUids("UID STORE", uids, "+FLAGS.SILENT (\\Deleted)");
    // Without UIDPLUS the messages stay marked \Deleted: a plain EXPUNGE would also remove every
    // other marked message in the folder.
    if (kann("UIDPLUS")) mitUids("UID EXPUNGE", uids, "");
}

void Imap::weg(std::span<const std::int64_t> uids) {
    if (uids.empty()) return;
    mitUids("UID STORE", uids, "+FLAGS.SILENT (\\Deleted)");
    if (kann("UIDPLUS")) {
        mitUids("UID EXPUNGE", uids, "");
    } else {
        // Unlike endgueltigLoeschen, this falls back to plain EXPUNGE, which removes every message
        // marked \Deleted in the selected folder, not only these.
        ausfuehren(ImapBefehl("EXPUNGE"));
    }
}

std::string Imap::flaggenVon(std::int64_t uid) {
    const std::int64_t eine[] = {uid};
    ImapBefehl befehl("UID FETCH");
    befehl.wort(uidMenge(eine)).wort("(FLAGS)");
    for (const ImapAntwort& antwort : ausfuehren(befehl)) {
        const auto fetch = fetchLesen(antwort);
        // Lines without our UID are the server's news about other messages.
        if (!fetch || !fetch->flaggen || !fetch->uid || *fetch->uid != uid) continue;
        // Only \Seen, \Flagged and \Answered are kept, in the server's order, e.g. "\Seen
        // \Answered"; no matching line gives an empty string.
        std::vector<std::string> gesucht;
        for (const std::string& flagge : *fetch->flaggen) {
            if (gleichOhneGross(flagge, "\\Seen") || gleichOhneGross(flagge, "\\Flagged") ||
                gleichOhneGross(flagge, "\\Answered"))
                gesucht.push_back(flagge);
        }
        return verbunden(gesucht);
    }
    return {};
}

std::pair<std::string, std::string> Imap::datumUndFlaggen(std::int64_t uid) {
    const std::int64_t eine[] = {uid};
    ImapBefehl befehl("UID FETCH");
    befehl.wort(uidMenge(eine)).wort("(INTERNALDATE FLAGS)");
    std::string datum;
    std::optional<std::string> flaggen;
    for (const ImapAntwort& antwort : ausfuehren(befehl)) {
        const auto fetch = fetchLesen(antwort);
        if (!fetch || !fetch->uid || *fetch->uid != uid) continue;
        if (fetch->internesDatum) datum = *fetch->internesDatum;
        if (fetch->flaggen) {
            std::vector<std::string> ohneRecent;
            for (const std::string& flagge : *fetch->flaggen) {
                // \Recent is set by the server alone and is left out, so the list can be handed to
                // ablegen.
                if (!gleichOhneGross(flagge, "\\Recent")) ohneRecent.push_back(flagge);
            }
            flaggen = verbunden(ohneRecent);
        }
    }
    // With no FLAGS in the answer the copy counts as read; the date stays empty when INTERNALDATE
    // was missing.
    return {datum, flaggen.value_or("\\Seen")};
}

void Imap::ablegen(std::string_view ordner, std::string_view nachricht, std::string_view flaggen,
                   std::string_view datum) {
    // Written anew from what was read: the text comes from a server, and a quote in it must not
    // change the command. A date that does not read leaves the server to date the message.
    std::string zeitpunkt;
    if (const auto zeit = imapDatumLesen(datum))
        zeitpunkt = "\"" + imapDatum(zeit->sekunden, zeit->versatzMinuten) + "\"";
    // APPEND carries the message as a literal; if the server refuses it, the error reads "Ablegen
    // abgelehnt", and mitNamensformen tries the folder's unchanged form once more.
    mitNamensformen(
        ordner,
        [&](const std::string& drahtname) {
            ImapBefehl befehl("APPEND");
            befehl.zeichenkette(drahtname, utf8_);
            befehl.wort("(" + std::string(trimme(flaggen)) + ")");
            if (!zeitpunkt.empty()) befehl.wort(zeitpunkt);
            befehl.literal(nachricht);
            return befehl;
        },
        "Ablegen abgelehnt");
}

}  // namespace nevlo

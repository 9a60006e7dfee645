#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UidMenge.h"

namespace nevlo::imap {

// What an IMAP server says, taken apart without a socket. The input is always one response as
// ImapLeser hands it out: the line without its final CRLF, with every literal kept in place as
// "{n}" CRLF and exactly n bytes. The readers throw ImapFehler "Unverständliche Antwort des
// Mailservers" for syntax they cannot read; they never throw for kinds they do not know.

// Values.

enum class Wertart {
    atom,     // a bare word as sent: "UID", "\Seen", "INBOX", "x]y"
    zahl,     // an atom of digits that fits 64 bits; `text` holds the digits as well
    text,     // a quoted string, escapes undone
    literal,  // a literal: `text` holds its bytes
    nil,      // NIL; `text` holds it as sent
    liste,    // a parenthesised list: its elements in `liste`
};

struct Wert {
    Wertart art = Wertart::atom;
    std::string text;
    std::uint64_t zahl = 0;
    std::vector<Wert> liste;
    // A FETCH item with a section, as BODY[HEADER.FIELDS (FROM)]<0>: `text` holds "BODY", this
    // the text between the brackets as sent ("HEADER.FIELDS (FROM)"; "" for BODY[]).
    std::optional<std::string> abschnitt;
    std::optional<std::uint64_t> ursprung;  // the <0> after a section

    // Quoted string, literal or atom (numbers and NIL included): the forms a name can take.
    bool istZeichenkette() const;
    // An atom equal to `wort` without regard to case.
    bool istWort(std::string_view wort) const;
};

// Splits text into values: atoms, numbers, quoted strings, literals, NIL and nested lists (at
// most 100 deep). A "[" starts a section only after BODY, BODY.PEEK, BINARY, BINARY.PEEK and
// BINARY.SIZE; elsewhere brackets belong to the atom, as in folder names.
std::vector<Wert> werteLesen(std::string_view text);

// Lines.

enum class Antwortart {
    markiert,     // starts with a command's tag: the end of that command's response
    unmarkiert,   // starts with "*": data or a status the server sends on its own
    fortsetzung,  // starts with "+": the server waits for a literal or more input
};

enum class Status { keiner, ok, no, bad, preauth, bye };

// "[NAME arguments]" at the start of a status text.
struct Antwortcode {
    std::string name;       // upper-cased: "ALERT", "APPENDUID"; "" when there is none
    std::string argumente;  // the text after the name up to "]", as sent
};

struct ImapAntwort {
    Antwortart art = Antwortart::unmarkiert;
    std::string tag;                      // the first word: a tag, "*" or "+"
    Status status = Status::keiner;       // OK, NO, BAD, PREAUTH, BYE after the tag or "*"
    Antwortcode code;                     // status responses only
    std::string text;                     // status: the text after the code; "+": all after it
    std::string rest;                     // status: everything after the status word, code
                                          // included, as the server wrote it
    std::optional<std::uint64_t> nummer;  // "* 12 FETCH …": 12
    std::string wort;   // data: the kind, upper-cased: "FETCH", "LIST", "EXISTS", "CAPABILITY"
    std::string daten;  // data: everything after the kind and its blank, literals included
};

// Classifies one response. Never throws: a line of no known form is untagged data or a tagged
// line with Status::keiner, which a caller waiting for OK treats as failure.
ImapAntwort antwortLesen(std::string zeile);

// A literal announced at the end of a line read so far.
struct Literalansage {
    std::uint64_t laenge = 0;
    bool nichtSynchronisierend = false;  // "{n+}"
};

// Whether `stueck` ends by announcing a literal, "{n}" or "{n+}", so that n bytes follow its line
// end. `stueck` is one line as read up to its line end: the first line of a response
// (`ersteZeile`), or the rest of a line after a literal. Only this piece counts, never the
// literal before it, whose bytes may end in "{3}" themselves. A status response or continuation
// request carries no literals, so its first line never announces one ("NO too big {5}").
std::optional<Literalansage> literalAnkuendigung(std::string_view stueck, bool ersteZeile);

// Data of the commands we send.

// The capability words of "* CAPABILITY …" (ImapAntwort::daten), of a [CAPABILITY …] code
// (Antwortcode::argumente) or of "* ENABLED …", upper-cased.
std::vector<std::string> faehigkeitenLesen(std::string_view worte);

// The argument of a code such as [UIDVALIDITY 3857529045] or [UIDNEXT 44]; nullopt when it is
// not one number.
std::optional<std::uint64_t> codeZahl(const Antwortcode& code);

// [APPENDUID <uidvalidity> <uids>]; nullopt for any other code or malformed arguments.
struct AppendUid {
    std::uint32_t uidvalidity = 0;
    std::vector<UidBereich> uids;
};
std::optional<AppendUid> appendUidLesen(const Antwortcode& code);

// [COPYUID <uidvalidity> <source uids> <target uids>], the target UIDs in the order of the source
// ones.
struct CopyUid {
    std::uint32_t uidvalidity = 0;
    std::vector<UidBereich> quelle;
    std::vector<UidBereich> ziel;
};
std::optional<CopyUid> copyUidLesen(const Antwortcode& code);

// One "* <n> FETCH (…)" with its items in any order. Every field comes from its own item, never
// from the header or body bytes.
struct FetchDaten {
    std::uint64_t nummer = 0;                         // the message sequence number
    std::optional<std::uint32_t> uid;                 // UID
    std::optional<std::vector<std::string>> flaggen;  // FLAGS, as sent: "\Seen", "$Etikett"
    std::optional<std::uint64_t> groesse;             // RFC822.SIZE
    std::optional<std::string> internesDatum;         // INTERNALDATE without quotes
    // BODY[HEADER], BODY[HEADER.FIELDS (…)], BODY[HEADER.FIELDS.NOT (…)] or RFC822.HEADER, the
    // PEEK forms included; NIL gives "". Items with an <origin> are parts and ignored.
    std::optional<std::string> kopf;
    std::optional<std::string> inhalt;  // BODY[] or RFC822: the whole message; NIL gives ""
};
// nullopt when `antwort` is not a FETCH response.
std::optional<FetchDaten> fetchLesen(const ImapAntwort& antwort);

// "* LIST (<flags>) <delimiter> <name>" or the same with LSUB; extended data after the name is
// ignored.
struct ListEintrag {
    std::vector<std::string> flaggen;    // as sent: "\HasNoChildren", "\Sent"
    std::optional<std::string> trenner;  // nullopt for NIL
    std::string name;                    // the wire name: unquoted, or the literal's bytes
};
std::optional<ListEintrag> listeLesen(const ImapAntwort& antwort);

// "* STATUS <name> (MESSAGES 3 UNSEEN 1 …)": the numbers by upper-cased item name.
struct StatusDaten {
    std::string name;
    std::map<std::string, std::uint64_t> werte;
};
std::optional<StatusDaten> statusLesen(const ImapAntwort& antwort);

// "* QUOTA <root> (STORAGE 512 1024 MESSAGE 3 100)"; units as the server counts (STORAGE in
// 1024 bytes).
struct QuotaEintrag {
    std::string name;  // upper-cased: "STORAGE"
    std::uint64_t belegt = 0;
    std::uint64_t grenze = 0;
};
struct QuotaDaten {
    std::string wurzel;
    std::vector<QuotaEintrag> eintraege;
};
std::optional<QuotaDaten> quotaLesen(const ImapAntwort& antwort);

// "* QUOTAROOT <folder> <root>…".
struct QuotaWurzeln {
    std::string ordner;
    std::vector<std::string> wurzeln;
};
std::optional<QuotaWurzeln> quotaWurzelnLesen(const ImapAntwort& antwort);

// "* SEARCH 2 84 882": the numbers without zeros; a trailing "(MODSEQ n)" is ignored.
std::optional<std::vector<std::uint32_t>> sucheLesen(const ImapAntwort& antwort);

// "* ESEARCH (TAG "G0005") UID MIN 2 MAX 47 COUNT 4 ALL 2:3,40,47".
struct EsucheDaten {
    std::string tag;  // "" when the server named none
    bool uid = false;
    std::optional<std::uint32_t> min;
    std::optional<std::uint32_t> max;
    std::optional<std::uint64_t> anzahl;
    std::vector<UidBereich> alle;
};
std::optional<EsucheDaten> esucheLesen(const ImapAntwort& antwort);

}  // namespace nevlo::imap

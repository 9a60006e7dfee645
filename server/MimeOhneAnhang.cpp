#include "Mime.h"
#include "MimeIntern.h"

#include "grundlagen/Fehler.h"
#include "grundlagen/Text.h"

namespace nevlo::mime {

using namespace intern;

namespace {

// The line end the head of `knoten` uses: CRLF or LF, or `vorgabe` for a part without any.
std::string_view zeilenende(const Knoten& knoten, std::string_view vorgabe) {
    const std::string_view kopfMitEnde = knoten.ganz.substr(0, knoten.kopf.size() + 2);
    if (kopfMitEnde.find("\r\n") != std::string_view::npos) return "\r\n";
    if (kopfMitEnde.find('\n') != std::string_view::npos) return "\n";
    return vorgabe;
}

// A file name as it may stand in a header and in the note: without control characters, which
// could end the header line or forge a delimiter line.
std::string ohneSteuerzeichen(std::string_view name) {
    std::string sauber;
    for (const char zeichen : name) {
        const auto byte = static_cast<unsigned char>(zeichen);
        if (byte >= 0x20 && byte != 0x7F) sauber += zeichen;
    }
    return sauber;
}

// The name inside a quoted header parameter: its quotes removed, backslashes escaped.
std::string alsQuoteInhalt(std::string_view name) {
    std::string inhalt;
    for (const char zeichen : name) {
        if (zeichen == '"') continue;
        if (zeichen == '\\') inhalt += '\\';
        inhalt += zeichen;
    }
    return inhalt;
}

// The header lines of a message except its Content-* fields (with their continuation lines),
// byte for byte with their line ends.
std::string kopfOhneInhaltsfelder(std::string_view kopf) {
    std::string behalten;
    bool behalte = true;
    std::size_t stelle = 0;
    while (stelle < kopf.size()) {
        const auto umbruch = kopf.find('\n', stelle);
        const std::size_t ende = umbruch == std::string_view::npos ? kopf.size() : umbruch + 1;
        const std::string_view zeile = kopf.substr(stelle, ende - stelle);
        stelle = ende;
        // A stray CR as the last line would become an empty line and end the header early.
        if (trimme(zeile, "\r\n").empty()) continue;
        if (zeile[0] != ' ' && zeile[0] != '\t') behalte = !beginntOhneGross(zeile, "content-");
        if (behalte) behalten += zeile;
    }
    return behalten;
}

// The line end before a delimiter line belongs to the delimiter, and the reader drops one LF and
// one CR there. A part that ends in CR keeps it only when a whole CRLF follows.
void zeilenendeVorTrenner(std::string& text, std::string_view nl) {
    text += !text.empty() && text.back() == '\r' ? "\r\n" : nl;
}

class Entferner {
public:
    explicit Entferner(std::size_t nr) : nr_(nr) {}

    // The part `knoten` rebuilt with the requested part replaced, when it lies below it.
    std::string neu(const Knoten& knoten, std::string_view nl, bool nachricht) {
        const bool darunter = nr_ >= knoten.nummer && nr_ < knoten.teileBis;
        if (!darunter) return std::string(knoten.ganz);
        if (knoten.art == Knoten::Art::Teil) return ersatz(knoten, nl, nachricht);

        const std::string_view eigenesNl = zeilenende(knoten, nl);
        const std::string trenner = "--" + knoten.grenze;
        std::string text(knoten.kopf);
        text += eigenesNl;
        text += eigenesNl;
        text += trenner;
        text += eigenesNl;
        for (std::size_t i = 0; i < knoten.kinder.size(); ++i) {
            if (i > 0) {
                zeilenendeVorTrenner(text, eigenesNl);
                text += trenner;
                text += eigenesNl;
            }
            text += neu(knoten.kinder[i], eigenesNl, false);
        }
        zeilenendeVorTrenner(text, eigenesNl);
        text += trenner;
        text += "--";
        text += eigenesNl;
        return text;
    }

    const std::string& name() const { return name_; }

private:
    // The short text part that takes the place of the removed one. A message that is nothing but
    // this part keeps its own header lines (sender, subject, date …).
    std::string ersatz(const Knoten& knoten, std::string_view nl, bool nachricht) {
        name_ = ohneSteuerzeichen(knoten.name);
        if (name_.empty()) name_ = "Anhang-" + std::to_string(nr_ + 1);
        const std::string_view eigenesNl = zeilenende(knoten, nl);
        std::string text;
        if (nachricht) {
            text = kopfOhneInhaltsfelder(knoten.kopf);
            if (!text.empty() && text.back() != '\n') text += eigenesNl;
        }
        text += "Content-Type: text/plain; charset=utf-8";
        text += eigenesNl;
        text += "Content-Disposition: attachment; filename=\"" + alsQuoteInhalt(name_) +
                ".entfernt.txt\"";
        text += eigenesNl;
        text += "Content-Transfer-Encoding: 8bit";
        text += eigenesNl;
        text += eigenesNl;
        text += "Der Anhang \u201E" + name_ + "\u201C wurde mit Nevlo Mail entfernt.";
        text += eigenesNl;
        return text;
    }

    std::size_t nr_;
    std::string name_;
};

}  // namespace

OhneAnhang ohneAnhang(std::string_view roh, std::size_t nr) {
    const Knoten wurzel = baum(roh);
    if (nr >= wurzel.teileBis) throw BenutzerFehler("Anhang nicht gefunden");
    Entferner entferner(nr);
    std::string nachricht = entferner.neu(wurzel, "\r\n", true);
    return {std::move(nachricht), entferner.name()};
}

}  // namespace nevlo::mime

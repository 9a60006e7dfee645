#include "Mime.h"
#include "MimeIntern.h"

#include "grundlagen/Text.h"

#include <optional>
#include <tuple>

namespace nevlo::mime::intern {

namespace {

// Containers nested deeper than this are kept whole as one part. Real mail nests a few levels; a
// crafted message could otherwise nest until the stack runs out.
constexpr int tiefsteVerschachtelung = 64;

// Head and body of a part, split at its first empty line. A part that starts with an empty line
// has no head; without an empty line the whole part is head.
std::pair<std::string_view, std::string_view> kopfUndKoerper(std::string_view teil) {
    std::size_t zeilenAnfang = 0;
    while (zeilenAnfang <= teil.size()) {
        const std::size_t umbruch = teil.find('\n', zeilenAnfang);
        if (umbruch == std::string_view::npos) break;
        const std::size_t laenge = umbruch - zeilenAnfang;
        const bool leer = laenge == 0 || (laenge == 1 && teil[zeilenAnfang] == '\r');
        if (leer) {
            // The head keeps the line end of its last line out, so "head NL NL body" rebuilds it.
            std::size_t kopfEnde = zeilenAnfang;
            if (kopfEnde > 0 && teil[kopfEnde - 1] == '\n') --kopfEnde;
            if (kopfEnde > 0 && teil[kopfEnde - 1] == '\r') --kopfEnde;
            return {teil.substr(0, kopfEnde), teil.substr(umbruch + 1)};
        }
        zeilenAnfang = umbruch + 1;
    }
    return {teil, {}};
}

// Where a delimiter line "--<grenze>" with an optional "--" and blanks after it ends, or npos when
// the line at `anfang` is none. RFC 2046 delimiters are whole lines, so a longer inner boundary
// that begins with the outer one never splits the outer container.
struct Trennzeile {
    std::size_t ende;  // after its line end
    bool schluss;      // the closing "--<grenze>--"
};
std::optional<Trennzeile> trennzeile(std::string_view koerper, std::size_t anfang,
                                     std::string_view grenze) {
    std::size_t stelle = anfang + 2 + grenze.size();
    bool schluss = false;
    if (koerper.substr(stelle, 2) == "--") {
        schluss = true;
        stelle += 2;
    }
    while (stelle < koerper.size() && (koerper[stelle] == ' ' || koerper[stelle] == '\t'))
        ++stelle;
    if (stelle < koerper.size() && koerper[stelle] == '\r') ++stelle;
    if (stelle == koerper.size()) return Trennzeile{stelle, schluss};
    if (koerper[stelle] != '\n') return std::nullopt;
    return Trennzeile{stelle + 1, schluss};
}

// The pieces of a multipart body between its delimiter lines. The preamble before the first
// delimiter and the epilogue after the closing one are dropped, and so are pieces of nothing but
// whitespace. The line end before a delimiter belongs to the delimiter. Empty when the body holds
// no delimiter line at all.
std::vector<std::string_view> stuecke(std::string_view koerper, std::string_view grenze) {
    std::vector<std::string_view> ergebnis;
    const auto nimm = [&](std::string_view stueck) {
        if (stueck.find_first_not_of(leerzeichen) != std::string_view::npos)
            ergebnis.push_back(stueck);
    };
    const std::string muster = "--" + std::string(grenze);
    std::optional<std::size_t> stueckAnfang;  // after the last delimiter line
    std::size_t suche = 0;
    while (true) {
        const std::size_t treffer = koerper.find(muster, suche);
        if (treffer == std::string_view::npos) break;
        suche = treffer + 1;
        if (treffer > 0 && koerper[treffer - 1] != '\n') continue;
        const auto zeile = trennzeile(koerper, treffer, grenze);
        if (!zeile) continue;
        if (stueckAnfang) {
            std::size_t ende = treffer;
            if (ende > *stueckAnfang && koerper[ende - 1] == '\n') --ende;
            if (ende > *stueckAnfang && koerper[ende - 1] == '\r') --ende;
            nimm(koerper.substr(*stueckAnfang, ende - *stueckAnfang));
        }
        if (zeile->schluss) return ergebnis;
        stueckAnfang = zeile->ende;
        suche = zeile->ende;
    }
    // Without a closing delimiter the last piece runs to the end of the body.
    if (stueckAnfang) nimm(koerper.substr(*stueckAnfang));
    return ergebnis;
}

std::string ohneWinkel(std::string_view inhaltsId) {
    return std::string(trimme(inhaltsId, " \t<>"));
}

bool istKoerpertext(const Knoten& knoten) {
    return (knoten.typ == "text/plain" || knoten.typ == "text/html") &&
           knoten.disposition != "attachment" && knoten.name.empty();
}

class Wanderer {
public:
    Knoten gehe(std::string_view teil, int tiefe) {
        Knoten knoten;
        knoten.ganz = teil;
        std::tie(knoten.kopf, knoten.koerper) = kopfUndKoerper(teil);
        const std::string inhaltstyp = kopfWertRoh(knoten.kopf, "Content-Type");
        const std::string verwendung = kopfWertRoh(knoten.kopf, "Content-Disposition");
        const auto typParameter = parameter(inhaltstyp);
        const auto verwendungParameter = parameter(verwendung);
        // Types go out in JSON answers, so stray 8-bit bytes in them are read like any header.
        knoten.typ = inhaltstyp.empty() ? "text/plain" : nachUtf8(hauptwert(inhaltstyp));
        knoten.disposition = hauptwert(verwendung);
        knoten.kodierung =
            kleinAscii(trimme(kopfWertRoh(knoten.kopf, "Content-Transfer-Encoding")));
        if (const auto it = typParameter.find("charset"); it != typParameter.end())
            knoten.zeichensatz = it->second;

        if (knoten.typ.starts_with("multipart/") && tiefe < tiefsteVerschachtelung) {
            if (const auto it = typParameter.find("boundary");
                it != typParameter.end() && !it->second.empty()) {
                auto teile = stuecke(knoten.koerper, it->second);
                // A body without a single delimiter line is kept whole as one part instead of
                // showing nothing.
                if (!teile.empty()) {
                    knoten.art = Knoten::Art::Behaelter;
                    knoten.grenze = it->second;
                    knoten.nummer = naechsteNummer_;
                    for (const std::string_view stueck : teile)
                        knoten.kinder.push_back(gehe(stueck, tiefe + 1));
                    knoten.teileBis = naechsteNummer_;
                    return knoten;
                }
            }
        }

        if (const auto it = verwendungParameter.find("filename"); it != verwendungParameter.end()) {
            knoten.name = wortDekodieren(it->second);
        } else if (const auto it = typParameter.find("name"); it != typParameter.end()) {
            knoten.name = wortDekodieren(it->second);
        }
        knoten.inhaltsId = ohneWinkel(kopfWertRoh(knoten.kopf, "Content-ID"));
        if (knoten.typ == "message/rfc822" && knoten.disposition != "attachment" &&
            knoten.name.empty())
            knoten.name = "Weitergeleitete Nachricht.eml";

        if (istKoerpertext(knoten)) {
            knoten.art = Knoten::Art::Koerpertext;
            knoten.nummer = knoten.teileBis = naechsteNummer_;
        } else {
            knoten.art = Knoten::Art::Teil;
            knoten.nummer = naechsteNummer_++;
            knoten.teileBis = naechsteNummer_;
        }
        return knoten;
    }

private:
    std::size_t naechsteNummer_ = 0;
};

}  // namespace

Knoten baum(std::string_view roh) {
    return Wanderer().gehe(roh, 0);
}

std::string dekodierterKoerper(const Knoten& knoten) {
    if (knoten.kodierung == "base64") return base64Nachsichtig(knoten.koerper);
    if (knoten.kodierung == "quoted-printable") return qpDekodieren(knoten.koerper);
    return std::string(knoten.koerper);
}

}  // namespace nevlo::mime::intern

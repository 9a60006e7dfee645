#include "Mime.h"
#include "MimeIntern.h"

#include "grundlagen/Text.h"

#include <set>

namespace nevlo::mime {

using namespace intern;

namespace {

// Inline pictures larger than this stay "cid:" references, which keeps the HTML answer small.
constexpr std::size_t groesstesEingebettetesBild = 3'000'000;

// Characters that end a "cid:" reference in HTML or CSS. A reference is matched whole, so the id
// "bild1" never matches inside "cid:bild10".
bool beendetVerweis(char zeichen) {
    constexpr std::string_view enden = " \t\r\n\"'<>()\\;,";
    return enden.find(zeichen) != std::string_view::npos;
}

// Calls `treffer(anfang, ende, id)` for every "cid:<id>" in `html` (any case) with the position
// of "cid:" and after the id; the id is lower-cased.
template <typename Treffer>
void jederVerweis(std::string_view html, Treffer treffer) {
    std::size_t stelle = 0;
    while (true) {
        const std::size_t doppelpunkt = html.find(':', stelle);
        if (doppelpunkt == std::string_view::npos) return;
        stelle = doppelpunkt + 1;
        if (doppelpunkt < 3 || !gleichOhneGross(html.substr(doppelpunkt - 3, 3), "cid")) continue;
        std::size_t ende = stelle;
        while (ende < html.size() && !beendetVerweis(html[ende]))
            ++ende;
        if (ende == stelle) continue;
        treffer(doppelpunkt - 3, ende, kleinAscii(html.substr(stelle, ende - stelle)));
        stelle = ende;
    }
}

// The body text of a part in UTF-8 (nachUtf8 also drops a leading byte order mark).
std::string koerpertext(const Knoten& knoten) {
    return nachUtf8(dekodierterKoerper(knoten), knoten.zeichensatz);
}

// A part on its way to the attachment list, before the HTML is known.
struct Kandidat {
    std::size_t nr;
    std::string name;
    std::string inhaltsId;  // set for inline pictures only
};

bool hatEndung(std::string_view name) {
    const auto punkt = name.rfind('.');
    if (punkt == std::string_view::npos) return false;
    const std::string_view endung = name.substr(punkt + 1);
    if (endung.empty() || endung.size() > 6) return false;
    for (const char zeichen : endung) {
        const bool alnum = (zeichen >= 'a' && zeichen <= 'z') ||
                           (zeichen >= 'A' && zeichen <= 'Z') || (zeichen >= '0' && zeichen <= '9');
        if (!alnum) return false;
    }
    return true;
}

std::string vollerName(std::string name, std::size_t nr, std::string_view typ) {
    const std::string endung = endungAusTyp(typ);
    if (name.empty())
        return "Anhang-" + std::to_string(nr + 1) + "." + (endung.empty() ? "bin" : endung);
    if (!endung.empty() && !hatEndung(name)) name += "." + endung;
    return name;
}

class Sammler {
public:
    explicit Sammler(Zerlegt& ergebnis) : ergebnis_(ergebnis) {}

    void besuche(const Knoten& knoten) {
        if (knoten.art == Knoten::Art::Koerpertext) return text(knoten);
        if (knoten.art == Knoten::Art::Teil) return teil(knoten);
        const bool alternative = knoten.typ == "multipart/alternative";
        for (std::size_t i = 0; i < knoten.kinder.size(); ++i) {
            if (alternative) zweige_.push_back({&knoten, i});
            besuche(knoten.kinder[i]);
            if (alternative) zweige_.pop_back();
        }
    }

    // The attachment list, once the HTML is complete. An unnamed inline picture that went into
    // the HTML is left out; every other part stays reachable as a file: a picture the HTML does
    // not show, one too large to put in, one whose content id another picture took.
    void abschliessen() {
        std::set<std::string> verwiesen;
        jederVerweis(ergebnis_.html, [&](std::size_t, std::size_t, std::string id) {
            verwiesen.insert(std::move(id));
        });
        for (Kandidat& kandidat : kandidaten_) {
            const Teil& teil = ergebnis_.teile[kandidat.nr];
            const bool eingebettet = !kandidat.inhaltsId.empty() &&
                                     ergebnis_.eingebettet.at(kandidat.inhaltsId) == kandidat.nr &&
                                     verwiesen.contains(kleinAscii(kandidat.inhaltsId));
            const bool eingesetzt = eingebettet && teil.daten.size() <= groesstesEingebettetesBild;
            if (eingesetzt && kandidat.name.empty()) continue;
            ergebnis_.anhaenge.push_back(
                {kandidat.nr, vollerName(std::move(kandidat.name), kandidat.nr, teil.typ), teil.typ,
                 teil.daten.size(), eingebettet});
        }
        bilderEinsetzen();
    }

private:
    // A multipart/alternative offers the same content several times: per alternative, text and
    // HTML come from the first branch that has any. Everything else is appended in order, so a
    // list's note before an alternative or HTML split around an attachment are all shown.
    void text(const Knoten& knoten) {
        const bool html = knoten.typ == "text/html";
        auto& ansprueche = html ? htmlZweige_ : textZweige_;
        for (const auto& [alternative, zweig] : zweige_) {
            const auto anspruch = ansprueche.find(alternative);
            if (anspruch != ansprueche.end() && anspruch->second != zweig) return;
        }
        for (const auto& [alternative, zweig] : zweige_)
            ansprueche.emplace(alternative, zweig);
        std::string& ziel = html ? ergebnis_.html : ergebnis_.text;
        if (!html && !ziel.empty()) ziel += "\n\n";
        ziel += koerpertext(knoten);
    }

    void teil(const Knoten& knoten) {
        const std::size_t nr = ergebnis_.teile.size();
        ergebnis_.teile.push_back({knoten.typ, dekodierterKoerper(knoten)});
        const bool bild = !knoten.inhaltsId.empty() && knoten.typ.starts_with("image/") &&
                          knoten.disposition != "attachment";
        if (bild) ergebnis_.eingebettet[knoten.inhaltsId] = nr;
        kandidaten_.push_back({nr, knoten.name, bild ? knoten.inhaltsId : std::string()});
    }

    // Every "cid:" reference to an inline picture small enough becomes a data address, in one
    // pass, so an inserted address is never searched again.
    void bilderEinsetzen() {
        std::map<std::string, std::size_t> bilder;
        for (const auto& [id, nr] : ergebnis_.eingebettet) {
            if (ergebnis_.teile[nr].daten.size() <= groesstesEingebettetesBild)
                bilder[kleinAscii(id)] = nr;
        }
        if (bilder.empty() || ergebnis_.html.empty()) return;
        const std::string& html = ergebnis_.html;
        std::string neu;
        std::size_t kopiertBis = 0;
        jederVerweis(html, [&](std::size_t anfang, std::size_t ende, const std::string& id) {
            const auto bild = bilder.find(id);
            if (bild == bilder.end()) return;
            const Teil& teil = ergebnis_.teile[bild->second];
            neu.append(html, kopiertBis, anfang - kopiertBis);
            neu += "data:" + teil.typ + ";base64,";
            neu += base64(teil.daten);
            kopiertBis = ende;
        });
        if (kopiertBis == 0) return;
        neu.append(html, kopiertBis);
        ergebnis_.html = std::move(neu);
    }

    Zerlegt& ergebnis_;
    std::vector<Kandidat> kandidaten_;
    // The alternatives around the part being visited, each with the branch taken.
    std::vector<std::pair<const Knoten*, std::size_t>> zweige_;
    // Per alternative, the branch that gave the text or the HTML.
    std::map<const Knoten*, std::size_t> textZweige_;
    std::map<const Knoten*, std::size_t> htmlZweige_;
};

}  // namespace

Zerlegt zerlegen(std::string_view roh) {
    Zerlegt ergebnis;
    Sammler sammler(ergebnis);
    sammler.besuche(baum(roh));
    sammler.abschliessen();
    return ergebnis;
}

}  // namespace nevlo::mime

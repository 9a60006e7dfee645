/*
 * Turns single IMAP server lines into ImapAntwort records and pulls typed data out of them.
 * antwortLesen splits a complete line into tag, status or data word, optional message number and
 * the unparsed remainder. The *Lesen functions then parse that remainder with werteLesen into Wert
 * trees, check the kind of every item they use and call unverstaendlich on any shape they do not
 * expect. literalAnkuendigung tells whether a piece of a line ends in a literal announcement and
 * with what length. The helpers in the anonymous namespace are shared by these parsers.
 */
#include "ImapAntwort.h"
#include "ImapIntern.h"

#include "grundlagen/Text.h"

#include <array>
#include <limits>
#include <utility>

namespace nevlo::imap {

namespace {

using intern::unverstaendlich;

struct Statuswort {
    std::string_view wort;
    Status status;
};
// Matched without regard to case; any other word gives Status::keiner, which marks a data response
// or a tagged line without a status word.
constexpr std::array<Statuswort, 5> statuswoerter = {{{"OK", Status::ok},
                                                      {"NO", Status::no},
                                                      {"BAD", Status::bad},
                                                      {"PREAUTH", Status::preauth},
                                                      {"BYE", Status::bye}}};

Status statusAus(std::string_view wort) {
    for (const auto& eintrag : statuswoerter) {
        if (gleichOhneGross(eintrag.wort, wort)) return eintrag.status;
    }
    return Status::keiner;
}

// The word at `anfang` up to the next blank, and where the text after it and its blanks begins.
std::pair<std::string_view, std::size_t> wortAb(std::string_view zeile, std::size_t anfang) {
    const auto blank = zeile.find(' ', anfang);
    if (blank == std::string_view::npos) return {zeile.substr(anfang), zeile.size()};
    // Runs of blanks are skipped: for "A1  OK" from 0 the word is "A1" and the next word starts at
    // 4; without a blank the rest of the line is the word and the next start is the line's size.
    const auto weiter = zeile.find_first_not_of(' ', blank);
    return {zeile.substr(anfang, blank - anfang),
            weiter == std::string_view::npos ? zeile.size() : weiter};
}

bool istZahlwort(std::string_view wort) {
    // The empty check keeps "" from counting as a number whatever verbraucheZahl does with it; the
    // whole word must be consumed, so "12" is a number and "12a" is not.
    if (wort.empty()) return false;
    std::string_view rest = wort;
    return verbraucheZahl(rest) && rest.empty();
}

// `rest` keeps the whole text, code included. For "[UIDVALIDITY 42] ready" the code name is
// "UIDVALIDITY", its arguments "42" and the text "ready"; "[READ-ONLY]" sets only the name. The
// name is upper-cased, the arguments stay as sent, and a '[' without a closing ']' leaves
// everything as text.
void leseStatustext(ImapAntwort& antwort, std::string_view rest) {
    antwort.rest = rest;
    std::string_view text = rest;
    if (!text.empty() && text.front() == '[') {
        const auto ende = text.find(']');
        if (ende != std::string_view::npos) {
            const std::string_view inhalt = text.substr(1, ende - 1);
            const auto blank = inhalt.find(' ');
            antwort.code.name = grossAscii(inhalt.substr(0, blank));
            if (blank != std::string_view::npos) antwort.code.argumente = inhalt.substr(blank + 1);
            text.remove_prefix(ende + 1);
            const auto weiter = text.find_first_not_of(' ');
            text = weiter == std::string_view::npos ? std::string_view{} : text.substr(weiter);
        }
    }
    antwort.text = text;
}

std::optional<std::uint32_t> alsUid(const Wert& wert) {
    // UIDs are nonzero 32-bit numbers: 0 and anything above 4294967295 give nullopt.
    if (wert.art != Wertart::zahl || wert.zahl == 0 ||
        wert.zahl > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(wert.zahl);
}

std::uint32_t uidOderFehler(const Wert& wert) {
    const auto uid = alsUid(wert);
    // The dereference below assumes unverstaendlich does not return; the other ...OderFehler
    // helpers rely on the same.
    if (!uid) unverstaendlich();
    return *uid;
}

std::uint64_t zahlOderFehler(const Wert& wert) {
    if (wert.art != Wertart::zahl) unverstaendlich();
    return wert.zahl;
}

const std::string& zeichenketteOderFehler(const Wert& wert) {
    if (!wert.istZeichenkette()) unverstaendlich();
    return wert.text;
}

// The bytes of a string item; NIL gives "".
std::string inhaltOderFehler(Wert& wert) {
    // Only NIL, quoted strings and literals are accepted. The bytes are moved out, so `wert` must
    // be an item its caller owns and does not read again.
    if (wert.art == Wertart::nil) return {};
    if (wert.art != Wertart::text && wert.art != Wertart::literal) unverstaendlich();
    return std::move(wert.text);
}

std::vector<std::string> flaggenOderFehler(const Wert& wert) {
    if (wert.art != Wertart::liste) unverstaendlich();
    std::vector<std::string> flaggen;
    for (const auto& flagge : wert.liste) {
        // Flags may be atoms or numbers, and both keep their text form. An empty list gives no
        // flags.
        if (flagge.art != Wertart::atom && flagge.art != Wertart::zahl) unverstaendlich();
        flaggen.push_back(flagge.text);
    }
    return flaggen;
}

// The values of a data response of kind `wort`; nullopt for any other.
std::optional<std::vector<Wert>> datenVon(const ImapAntwort& antwort, std::string_view wort) {
    // The word was upper-cased by antwortLesen, so callers pass it in capitals. The data is parsed
    // anew on every call.
    if (antwort.art != Antwortart::unmarkiert || antwort.status != Status::keiner ||
        antwort.wort != wort) {
        return std::nullopt;
    }
    return werteLesen(antwort.daten);
}

std::vector<std::string_view> teileAnBlanks(std::string_view text) {
    std::vector<std::string_view> teile;
    std::size_t anfang = 0;
    // Runs of blanks yield no empty parts: "a  b " gives "a" and "b".
    while (anfang < text.size()) {
        const auto ende = text.find(' ', anfang);
        const auto stop = ende == std::string_view::npos ? text.size() : ende;
        if (stop > anfang) teile.push_back(text.substr(anfang, stop - anfang));
        anfang = stop + 1;
    }
    return teile;
}

std::optional<std::uint32_t> uidvalidityAus(std::string_view text) {
    std::string_view rest = text;
    const auto zahl = verbraucheZahl(rest);
    // The whole text must be digits, with the same range rule as a UID.
    if (!zahl || !rest.empty() || *zahl == 0 || *zahl > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*zahl);
}

void setzeFetchAbschnitt(FetchDaten& daten, Wert& name, Wert& wert) {
    // Only BODY[...] and BODY.PEEK[...] entries without `ursprung` are used; the caller has
    // already checked that `abschnitt` is present. "BODY[]" fills the message, "BODY[HEADER]" and
    // "BODY[HEADER.FIELDS (...)]" (also HEADER.FIELDS.NOT) fill the header, and other sections
    // such as "1.MIME" are ignored.
    const bool istBody =
        gleichOhneGross(name.text, "BODY") || gleichOhneGross(name.text, "BODY.PEEK");
    if (!istBody || name.ursprung) return;
    const std::string abschnitt = grossAscii(*name.abschnitt);
    if (abschnitt.empty()) {
        daten.inhalt = inhaltOderFehler(wert);
    } else if (abschnitt == "HEADER" || abschnitt.starts_with("HEADER.FIELDS")) {
        daten.kopf = inhaltOderFehler(wert);
    }
}

}  // namespace

// Examples: "+ go" is a continuation with text "go". "A1 OK done" is tagged with status ok. "* 5
// FETCH (UID 9)" is untagged with nummer 5, wort "FETCH" and daten "(UID 9)". A tagged line
// without a status word keeps everything after its tag in `rest`.
ImapAntwort antwortLesen(std::string zeile) {
    ImapAntwort antwort;
    const auto [tag, nachTag] = wortAb(zeile, 0);
    antwort.tag = tag;
    if (tag == "+") {
        antwort.art = Antwortart::fortsetzung;
        antwort.text = zeile.substr(nachTag);
        return antwort;
    }
    antwort.art = tag == "*" ? Antwortart::unmarkiert : Antwortart::markiert;
    auto [wort, nachWort] = wortAb(zeile, nachTag);
    antwort.status = statusAus(wort);
    if (antwort.status != Status::keiner) {
        leseStatustext(antwort, std::string_view(zeile).substr(nachWort));
        return antwort;
    }
    // A tagged line never gets a number or data word.
    if (antwort.art == Antwortart::markiert) {
        antwort.rest = zeile.substr(nachTag);
        return antwort;
    }
    // Only a numeric first word becomes the message number, as in "* 3 EXISTS"; "* FLAGS (...)"
    // has none.
    if (istZahlwort(wort)) {
        std::string_view ziffern = wort;
        antwort.nummer = verbraucheZahl(ziffern);
        std::tie(wort, nachWort) = wortAb(zeile, nachWort);
    }
    // `tag` and `wort` are views into `zeile`, so they are copied into the answer before the erase
    // and move below change its bytes.
    antwort.wort = grossAscii(wort);
    zeile.erase(0, nachWort);
    antwort.daten = std::move(zeile);
    return antwort;
}

std::optional<Literalansage> literalAnkuendigung(std::string_view stueck, bool ersteZeile) {
    // The piece must end in '}'. "{12}" gives length 12, and "{12+}" gives 12 and a
    // non-synchronising literal.
    if (stueck.empty() || stueck.back() != '}') return std::nullopt;
    const auto auf = stueck.rfind('{');
    if (auf == std::string_view::npos) return std::nullopt;
    // The length skips both the '{' and the final '}'.
    std::string_view rest = stueck.substr(auf + 1, stueck.size() - auf - 2);
    Literalansage ansage;
    const auto laenge = verbraucheZahl(rest);
    if (!laenge) return std::nullopt;
    ansage.laenge = *laenge;
    ansage.nichtSynchronisierend = verbrauche(rest, "+");
    if (!rest.empty()) return std::nullopt;
    // On the first line of a response a continuation and a status line are excluded, because their
    // free text may end in something like "{5}" that is no literal.
    if (!ersteZeile) return ansage;

    const auto [tag, nachTag] = wortAb(stueck, 0);
    if (tag == "+") return std::nullopt;
    const auto wort = wortAb(stueck, nachTag).first;
    if (statusAus(wort) != Status::keiner) return std::nullopt;
    return ansage;
}

// Capabilities are upper-cased so lookups ignore case; duplicates are kept.
std::vector<std::string> faehigkeitenLesen(std::string_view worte) {
    std::vector<std::string> faehigkeiten;
    for (const auto wort : teileAnBlanks(worte))
        faehigkeiten.push_back(grossAscii(wort));
    return faehigkeiten;
}

std::optional<std::uint64_t> codeZahl(const Antwortcode& code) {
    std::string_view rest = code.argumente;
    const auto zahl = verbraucheZahl(rest);
    // Only a number alone counts: "[UIDNEXT 17]" gives 17, while "[UIDNEXT 17 x]" or an empty
    // argument gives nullopt.
    if (!zahl || !rest.empty()) return std::nullopt;
    return zahl;
}

std::optional<AppendUid> appendUidLesen(const Antwortcode& code) {
    // Code names arrive upper-cased from leseStatustext. "APPENDUID 38505 3955" gives the
    // UIDVALIDITY 38505 and the UID set read from "3955".
    if (code.name != "APPENDUID") return std::nullopt;
    const auto teile = teileAnBlanks(code.argumente);
    if (teile.size() != 2) return std::nullopt;
    const auto uidvalidity = uidvalidityAus(teile[0]);
    auto uids = uidMengeLesen(teile[1]);
    if (!uidvalidity || !uids) return std::nullopt;
    return AppendUid{*uidvalidity, std::move(*uids)};
}

std::optional<CopyUid> copyUidLesen(const Antwortcode& code) {
    if (code.name != "COPYUID") return std::nullopt;
    const auto teile = teileAnBlanks(code.argumente);
    // Three parts: the UIDVALIDITY of the target, the source UID set and the target UID set; any
    // malformed part gives nullopt instead of an error.
    if (teile.size() != 3) return std::nullopt;
    const auto uidvalidity = uidvalidityAus(teile[0]);
    auto quelle = uidMengeLesen(teile[1]);
    auto ziel = uidMengeLesen(teile[2]);
    if (!uidvalidity || !quelle || !ziel) return std::nullopt;
    return CopyUid{*uidvalidity, std::move(*quelle), std::move(*ziel)};
}

std::optional<FetchDaten> fetchLesen(const ImapAntwort& antwort) {
    // Only FETCH responses that carry a message number qualify. Their list alternates name and
    // value, so an odd count is malformed.
    if (!antwort.nummer) return std::nullopt;
    auto werte = datenVon(antwort, "FETCH");
    if (!werte) return std::nullopt;
    if (werte->empty() || werte->front().art != Wertart::liste) unverstaendlich();
    // Not const, because inhaltOderFehler moves the message bytes out of these items.
    auto& elemente = werte->front().liste;
    if (elemente.size() % 2 != 0) unverstaendlich();

    FetchDaten daten;
    daten.nummer = *antwort.nummer;
    for (std::size_t i = 0; i < elemente.size(); i += 2) {
        Wert& name = elemente[i];
        Wert& wert = elemente[i + 1];
        if (name.art != Wertart::atom) unverstaendlich();
        if (name.abschnitt) {
            setzeFetchAbschnitt(daten, name, wert);
        } else if (name.istWort("UID")) {
            daten.uid = uidOderFehler(wert);
        } else if (name.istWort("FLAGS")) {
            daten.flaggen = flaggenOderFehler(wert);
        } else if (name.istWort("RFC822.SIZE")) {
            daten.groesse = zahlOderFehler(wert);
        } else if (name.istWort("INTERNALDATE")) {
            // A NIL internal date leaves internesDatum unset. Names not handled below are skipped
            // along with their value.
            if (wert.art != Wertart::nil) daten.internesDatum = zeichenketteOderFehler(wert);
        } else if (name.istWort("RFC822.HEADER")) {
            daten.kopf = inhaltOderFehler(wert);
        } else if (name.istWort("RFC822")) {
            daten.inhalt = inhaltOderFehler(wert);
        }
    }
    return daten;
}

std::optional<ListEintrag> listeLesen(const ImapAntwort& antwort) {
    // LSUB lines are read exactly like LIST lines. Items after the name are ignored, and a NIL
    // delimiter leaves `trenner` unset.
    auto werte = datenVon(antwort, antwort.wort == "LSUB" ? "LSUB" : "LIST");
    if (!werte) return std::nullopt;
    if (werte->size() < 3) unverstaendlich();
    ListEintrag eintrag;
    eintrag.flaggen = flaggenOderFehler((*werte)[0]);
    const Wert& trenner = (*werte)[1];
    if (trenner.art != Wertart::nil) eintrag.trenner = zeichenketteOderFehler(trenner);
    eintrag.name = zeichenketteOderFehler((*werte)[2]);
    return eintrag;
}

std::optional<StatusDaten> statusLesen(const ImapAntwort& antwort) {
    auto werte = datenVon(antwort, "STATUS");
    if (!werte) return std::nullopt;
    if (werte->size() < 2 || (*werte)[1].art != Wertart::liste) unverstaendlich();
    StatusDaten daten;
    daten.name = zeichenketteOderFehler((*werte)[0]);
    const auto& paare = (*werte)[1].liste;
    if (paare.size() % 2 != 0) unverstaendlich();
    for (std::size_t i = 0; i < paare.size(); i += 2) {
        if (paare[i].art != Wertart::atom) unverstaendlich();
        // Keys are upper-cased; a repeated name overwrites the earlier value.
        daten.werte[grossAscii(paare[i].text)] = zahlOderFehler(paare[i + 1]);
    }
    return daten;
}

std::optional<QuotaDaten> quotaLesen(const ImapAntwort& antwort) {
    auto werte = datenVon(antwort, "QUOTA");
    if (!werte) return std::nullopt;
    if (werte->size() < 2 || (*werte)[1].art != Wertart::liste) unverstaendlich();
    QuotaDaten daten;
    daten.wurzel = zeichenketteOderFehler((*werte)[0]);
    const auto& tripel = (*werte)[1].liste;
    // Items come in threes, a resource name and two numbers: ("STORAGE" 10 512) gives one entry
    // "STORAGE", 10, 512.
    if (tripel.size() % 3 != 0) unverstaendlich();
    for (std::size_t i = 0; i < tripel.size(); i += 3) {
        if (tripel[i].art != Wertart::atom) unverstaendlich();
        daten.eintraege.push_back({grossAscii(tripel[i].text), zahlOderFehler(tripel[i + 1]),
                                   zahlOderFehler(tripel[i + 2])});
    }
    return daten;
}

std::optional<QuotaWurzeln> quotaWurzelnLesen(const ImapAntwort& antwort) {
    auto werte = datenVon(antwort, "QUOTAROOT");
    if (!werte) return std::nullopt;
    // The first item is the folder; the roots after it may be absent, which leaves the list empty.
    if (werte->empty()) unverstaendlich();
    QuotaWurzeln wurzeln;
    wurzeln.ordner = zeichenketteOderFehler(werte->front());
    for (std::size_t i = 1; i < werte->size(); ++i) {
        wurzeln.wurzeln.push_back(zeichenketteOderFehler((*werte)[i]));
    }
    return wurzeln;
}

std::optional<std::vector<std::uint32_t>> sucheLesen(const ImapAntwort& antwort) {
    auto werte = datenVon(antwort, "SEARCH");
    if (!werte) return std::nullopt;
    std::vector<std::uint32_t> nummern;
    for (const auto& wert : *werte) {
        // Lists, such as a trailing (MODSEQ n), are skipped. A 0 is also skipped, because
        // uidOderFehler would reject it. "* SEARCH" alone gives an empty vector, not nullopt.
        if (wert.art == Wertart::liste) continue;  // (MODSEQ n)
        if (wert.art != Wertart::zahl) unverstaendlich();
        if (wert.zahl == 0) continue;
        nummern.push_back(uidOderFehler(wert));
    }
    return nummern;
}

std::optional<EsucheDaten> esucheLesen(const ImapAntwort& antwort) {
    auto werte = datenVon(antwort, "ESEARCH");
    if (!werte) return std::nullopt;
    EsucheDaten daten;
    std::size_t i = 0;
    // The layout is an optional (TAG "x") correlator, then an optional UID marker, then name/value
    // pairs.
    if (i < werte->size() && (*werte)[i].art == Wertart::liste) {
        const auto& korrelation = (*werte)[i].liste;
        if (korrelation.size() != 2 || !korrelation[0].istWort("TAG")) unverstaendlich();
        daten.tag = zeichenketteOderFehler(korrelation[1]);
        ++i;
    }
    if (i < werte->size() && (*werte)[i].istWort("UID")) {
        daten.uid = true;
        ++i;
    }
    for (; i < werte->size(); i += 2) {
        // A name without a value is malformed; unknown names are skipped together with their
        // value.
        if (i + 1 >= werte->size() || (*werte)[i].art != Wertart::atom) unverstaendlich();
        const Wert& name = (*werte)[i];
        const Wert& wert = (*werte)[i + 1];
        if (name.istWort("MIN")) {
            daten.min = uidOderFehler(wert);
        } else if (name.istWort("MAX")) {
            daten.max = uidOderFehler(wert);
        } else if (name.istWort("COUNT")) {
            daten.anzahl = zahlOderFehler(wert);
        } else if (name.istWort("ALL")) {
            // ALL carries a set such as "1:5,9" and must parse as a UID set.
            auto alle = uidMengeLesen(zeichenketteOderFehler(wert));
            if (!alle) unverstaendlich();
            daten.alle = std::move(*alle);
        }
    }
    return daten;
}

}  // namespace nevlo::imap

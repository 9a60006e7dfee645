// What an IMAP server sends, through the response reader and every reader of its lines. The
// first byte chooses the piece size the bytes arrive in; the reader must give the same responses
// as when it gets everything at once. Names, dates and UID sets found on the way must survive a
// round trip through their writers.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ImapAntwort.h"
#include "ImapLeser.h"
#include "ImapOrdnername.h"
#include "MailDatum.h"
#include "UidMenge.h"
#include "grundlagen/Fehler.h"

namespace {

using namespace nevlo;
using namespace nevlo::imap;

void pruefe(bool bedingung) {
    if (!bedingung) std::abort();
}

struct Ergebnis {
    std::vector<std::string> antworten;
    bool zuGross = false;
};

Ergebnis lies(std::string_view bytes, std::size_t stueckgroesse) {
    ImapLeser leser(4096, 65536);
    Ergebnis ergebnis;
    try {
        for (std::size_t stelle = 0; stelle < bytes.size(); stelle += stueckgroesse) {
            leser.fuettere(bytes.substr(stelle, stueckgroesse));
            while (auto antwort = leser.naechste())
                ergebnis.antworten.push_back(*antwort);
        }
    } catch (const ImapFehler&) {
        ergebnis.zuGross = true;
    }
    return ergebnis;
}

void pruefeName(std::string_view draht) {
    for (const bool utf8 : {false, true}) {
        const auto name = ordnernameLesen(draht, utf8);
        pruefe(name.draht == draht);
        if (name.dekodiert) {
            pruefe(ordnernameSchreiben(name.text, utf8) == draht);
        } else {
            pruefe(name.text == draht);
            try {
                pruefe(ordnernameSchreiben(name.text, utf8) == draht ||
                       ordnernameUnveraendert(name.text, utf8) == std::string(draht));
            } catch (const ImapFehler&) {
                // CR, LF or NUL: refused before anything is sent.
            }
        }
    }
}

void pruefeDatum(std::string_view text) {
    for (const auto& datum : {imapDatumLesen(text), mailDatumLesen(text)}) {
        if (!datum) continue;
        pruefe(imapDatumLesen(imapDatum(datum->sekunden, datum->versatzMinuten)) == datum);
    }
}

void pruefeMenge(std::string_view text) {
    const auto bereiche = uidMengeLesen(text);
    if (!bereiche) return;
    for (const auto& bereich : *bereiche)
        pruefe(bereich.von >= 1 && bereich.von <= bereich.bis);
    if (const auto uids = uidsAus(*bereiche, 1000)) {
        const std::vector<std::int64_t> zahlen(uids->begin(), uids->end());
        const auto wieder = uidMengeLesen(uidMenge(zahlen));
        pruefe(wieder.has_value());
    }
}

void pruefeAntwort(std::string zeile) {
    const auto antwort = antwortLesen(std::move(zeile));
    faehigkeitenLesen(antwort.code.argumente);
    codeZahl(antwort.code);
    if (const auto append = appendUidLesen(antwort.code)) pruefe(!append->uids.empty());
    copyUidLesen(antwort.code);
    pruefeMenge(antwort.code.argumente);
    try {
        if (const auto daten = fetchLesen(antwort)) {
            pruefe(daten->nummer == *antwort.nummer);
            pruefe(!daten->uid || *daten->uid != 0);
            if (daten->internesDatum) pruefeDatum(*daten->internesDatum);
            if (daten->kopf) pruefe(daten->kopf->size() < antwort.daten.size());
        }
        if (const auto eintrag = listeLesen(antwort)) pruefeName(eintrag->name);
        if (const auto status = statusLesen(antwort)) pruefeName(status->name);
        quotaLesen(antwort);
        quotaWurzelnLesen(antwort);
        if (const auto nummern = sucheLesen(antwort)) {
            for (const auto nummer : *nummern)
                pruefe(nummer != 0);
        }
        esucheLesen(antwort);
        werteLesen(antwort.daten);
    } catch (const ImapFehler&) {
        // Unreadable syntax is refused, never guessed.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    if (groesse == 0) return 0;
    const std::size_t stueckgroesse = daten[0] % 64 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(daten) + 1, groesse - 1);

    const auto ganz = lies(bytes, bytes.size() + 1);
    const auto stueckweise = lies(bytes, stueckgroesse);
    pruefe(ganz.antworten == stueckweise.antworten && ganz.zuGross == stueckweise.zuGross);
    for (const auto& antwort : ganz.antworten)
        pruefeAntwort(antwort);

    // The text itself as a name, a date and a UID set.
    pruefeName(bytes);
    pruefeDatum(bytes);
    pruefeMenge(bytes);
    if (const auto text = utf7Dekodieren(bytes)) pruefe(utf7Kodieren(*text) == bytes);
    return 0;
}

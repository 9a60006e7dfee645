// Whole messages from outside through the part walk and attachment removal. Every text must be
// valid UTF-8, every attachment must point at a part, and removing a part must leave the others
// as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Mime.h"
#include "Zeichensatz.h"
#include "grundlagen/Fehler.h"

// Names the broken rule before stopping, so a finding says what went wrong.
#define mussGelten(bedingung)                                                        \
    do {                                                                             \
        if (!(bedingung)) {                                                          \
            std::fprintf(stderr, "verletzt: %s (Zeile %d)\n", #bedingung, __LINE__); \
            std::abort();                                                            \
        }                                                                            \
    } while (false)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using namespace nevlo;
    const std::string_view roh(reinterpret_cast<const char*>(daten), groesse);
    const mime::Zerlegt zerlegt = mime::zerlegen(roh);
    mussGelten(istGueltigesUtf8(zerlegt.text) && istGueltigesUtf8(zerlegt.html));
    for (const mime::Anhang& anhang : zerlegt.anhaenge) {
        mussGelten(anhang.nr < zerlegt.teile.size() && istGueltigesUtf8(anhang.name));
        mussGelten(anhang.groesse == zerlegt.teile[anhang.nr].daten.size());
    }
    for (const auto& [id, nr] : zerlegt.eingebettet)
        mussGelten(nr < zerlegt.teile.size());

    const std::size_t anzahl = zerlegt.teile.size();
    for (std::size_t nr = 0; nr < anzahl && nr < 4; ++nr) {
        const mime::OhneAnhang ohne = mime::ohneAnhang(roh, nr);
        mussGelten(istGueltigesUtf8(ohne.name) &&
                   ohne.name.find_first_of("\r\n") == std::string::npos);
        const mime::Zerlegt danach = mime::zerlegen(ohne.nachricht);
        mussGelten(danach.teile.size() == anzahl);
        mussGelten(danach.teile[nr].typ == "text/plain");
        for (std::size_t andere = 0; andere < anzahl; ++andere)
            mussGelten(andere == nr || danach.teile[andere].daten == zerlegt.teile[andere].daten);
    }
    try {
        mime::ohneAnhang(roh, anzahl);
        std::abort();
    } catch (const BenutzerFehler&) {
    }
    return 0;
}

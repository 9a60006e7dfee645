// Mail headers from outside through the header readers. Every result must be valid UTF-8.
// Input: a charset label, a NUL byte, then the header text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Mime.h"
#include "Zeichensatz.h"

namespace {

void mussUtf8Sein(std::string_view text) {
    if (!nevlo::istGueltigesUtf8(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using namespace nevlo;
    const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
    const auto trenner = eingabe.find('\0');
    const std::string_view zeichensatz =
        trenner == std::string_view::npos ? std::string_view{} : eingabe.substr(0, trenner);
    const std::string_view kopf =
        trenner == std::string_view::npos ? eingabe : eingabe.substr(trenner + 1);

    mussUtf8Sein(nachUtf8(kopf, zeichensatz));
    mussUtf8Sein(mime::kopfWert(kopf, "Subject"));
    mussUtf8Sein(mime::wortDekodieren(kopf));
    for (const auto& adresse : mime::adressen(mime::kopfWertRoh(kopf, "To"))) {
        mussUtf8Sein(adresse.name);
        mussUtf8Sein(adresse.adresse);
    }
    // Plain parameter values come back as sent; readers decode them like a file name.
    for (const auto& [name, wert] : mime::parameter(mime::kopfWertRoh(kopf, "Content-Type"))) {
        mussUtf8Sein(mime::wortDekodieren(wert));
    }
    mime::hauptwert(kopf);
    return 0;
}

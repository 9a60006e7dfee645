// Picture files from outside (puzzle pictures, later mail attachments) through the decoders.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "MiniBild.h"
#include "grundlagen/Bild.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    const std::string_view datei(reinterpret_cast<const char*>(daten), groesse);
    // The EXIF preview must be a view inside the input bytes; a range running outside them aborts.
    if (const auto vorschau = nevlo::exifVorschau(datei)) {
        if (vorschau->data() < datei.data() ||
            vorschau->data() + vorschau->size() > datei.data() + datei.size()) {
            std::abort();
        }
    }
    const auto bild = nevlo::bildDekodieren(datei, 4'000'000);
    if (!bild) return 0;
    // The product is taken in `size_t` so that large dimensions do not overflow an `int`.
    const auto pixel =
        static_cast<std::size_t>(bild->breite) * static_cast<std::size_t>(bild->hoehe);
    // Each pixel must take four bytes.
    if (bild->pixel.size() != pixel * 4) std::abort();
    // The decoded picture is scaled to 16×9 and encoded as PNG.
    const auto klein = nevlo::skalieren(*bild, 16, 9);
    nevlo::pngKodieren(klein);
    return 0;
}

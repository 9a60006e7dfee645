// JPEG output for grundlagen/Bild.h.
#ifndef NEVLO_OHNE_BILDER
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "grundlagen/Bild.h"

// jpeglib.h uses FILE without declaring it.
#include <jpeglib.h>

namespace nevlo {

namespace {

// libjpeg's default error handler calls exit(); this one jumps back to jpegKodieren.
struct JpegSchreibfehler {
    jpeg_error_mgr basis;
    std::jmp_buf sprung;
};

[[noreturn]] void schreibAbbruch(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegSchreibfehler*>(info->err)->sprung, 1);
}

void schweigen(j_common_ptr) {}

// Over white, so transparent previews do not turn black.
std::vector<std::uint8_t> aufWeiss(const Rgba& bild) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(bild.breite) *
                                  static_cast<std::size_t>(bild.hoehe) * 3);
    for (std::size_t i = 0, j = 0; i < bild.pixel.size(); i += 4, j += 3) {
        const unsigned alpha = bild.pixel[i + 3];
        for (std::size_t k = 0; k < 3; ++k) {
            rgb[j + k] = static_cast<std::uint8_t>(
                (bild.pixel[i + k] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    return rgb;
}

}  // namespace

std::string jpegKodieren(const Rgba& bild, int qualitaet) {
    if (bild.breite < 1 || bild.hoehe < 1 ||
        bild.pixel.size() !=
            static_cast<std::size_t>(bild.breite) * static_cast<std::size_t>(bild.hoehe) * 4) {
        throw std::invalid_argument("Bildgröße passt nicht zu den Pixeln");
    }
    const std::vector<std::uint8_t> rgb = aufWeiss(bild);

    // Everything libjpeg touches lives outside the setjmp scope as plain data; the buffer it
    // allocates is freed on both paths.
    jpeg_compress_struct info{};
    JpegSchreibfehler fehler{};
    unsigned char* puffer = nullptr;
    unsigned long groesse = 0;
    info.err = jpeg_std_error(&fehler.basis);
    fehler.basis.error_exit = schreibAbbruch;
    fehler.basis.output_message = schweigen;
    if (setjmp(fehler.sprung) != 0) {
        jpeg_destroy_compress(&info);
        std::free(puffer);
        throw std::runtime_error("JPEG konnte nicht geschrieben werden");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &puffer, &groesse);
    info.image_width = static_cast<JDIMENSION>(bild.breite);
    info.image_height = static_cast<JDIMENSION>(bild.hoehe);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, qualitaet, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t zeilenBytes = static_cast<std::size_t>(bild.breite) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW zeile = const_cast<JSAMPROW>(rgb.data() + info.next_scanline * zeilenBytes);
        jpeg_write_scanlines(&info, &zeile, 1);
    }
    jpeg_finish_compress(&info);
    std::string datei(reinterpret_cast<const char*>(puffer), groesse);
    jpeg_destroy_compress(&info);
    std::free(puffer);
    return datei;
}

}  // namespace nevlo

#endif  // NEVLO_OHNE_BILDER

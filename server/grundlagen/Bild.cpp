/*
 * Decodes PNG, JPEG, GIF and WebP files held in memory into 8-bit RGBA pixels, encodes RGBA back
 * to PNG, and scales RGBA images with stb_image_resize. bildDekodieren picks the decoder by the
 * file's leading signature. Each decoder reads the dimensions first, refuses them through
 * groesseErlaubt before allocating, and fills a zeroed buffer from leeresBildAnlegen. libpng and
 * libjpeg report errors by longjmp, so each setjmp sits in a small function whose caller owns the
 * library handles and frees them in a destructor. Decoding answers nullopt on any failure, while
 * encoding and scaling throw.
 */
#include "grundlagen/Bild.h"

// A build without image support compiles none of the image libraries in.
#ifndef NEVLO_OHNE_BILDER

// jpeglib.h uses FILE without declaring it.
#include <cstdio>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <stb_image_resize.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace nevlo {

namespace {

// Keeps every count, row length and buffer size within int, whatever maxPixel allows.
constexpr std::uint64_t maxSeitenlaenge = 1 << 24;

bool groesseErlaubt(std::uint64_t breite, std::uint64_t hoehe, std::size_t maxPixel) {
    // The side caps come first, so the product cannot overflow: at most 2^24 × 2^24, which is
    // 2^48. With maxPixel 16,777,216, a 5000 × 4000 picture (20,000,000 pixels) is refused and
    // 4000 × 4000 is allowed.
    return breite > 0 && hoehe > 0 && breite <= maxSeitenlaenge && hoehe <= maxSeitenlaenge &&
           breite * hoehe <= maxPixel;
}

void leeresBildAnlegen(Rgba& bild, std::uint64_t breite, std::uint64_t hoehe) {
    bild.breite = static_cast<int>(breite);
    bild.hoehe = static_cast<int>(hoehe);
    // Zero-filled, which is transparent black; GIF relies on this for pixels its frame leaves
    // untouched.
    bild.pixel.assign(breite * hoehe * 4, 0);
}

const unsigned char* alsBytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// ---- PNG
//
// libpng reports errors by longjmp. The functions that call setjmp keep nothing with a destructor
// in their own frame, so a jump back skips no cleanup; owners live in the caller.

// A file in memory, read front to back by libpng or giflib.
struct Speicherquelle {
    std::string_view daten;
    // Bytes already handed to the library; it never exceeds daten.size().
    std::size_t position = 0;
};

[[noreturn]] void pngFehler(png_structp png, png_const_charp) {
    // Jumps back to the setjmp in pngLesen or pngSchreiben, so control never returns to libpng
    // from here.
    png_longjmp(png, 1);
}
// Warnings are dropped; only errors end a read or write.
void pngWarnung(png_structp, png_const_charp) {}

void pngLies(png_structp png, png_bytep ziel, png_size_t anzahl) {
    auto& quelle = *static_cast<Speicherquelle*>(png_get_io_ptr(png));
    // position never exceeds the size, so the subtraction cannot wrap. A short file raises a
    // libpng error instead of being read past its end.
    if (quelle.daten.size() - quelle.position < anzahl) png_error(png, "Datei zu kurz");
    std::memcpy(ziel, quelle.daten.data() + quelle.position, anzahl);
    quelle.position += anzahl;
}

struct PngLeser {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngLeser() { png_destroy_read_struct(&png, &info, nullptr); }
};

bool pngLesen(png_structp png, png_infop info, std::size_t maxPixel, Rgba& bild) {
    // Any libpng error below lands here and gives false. bild may then be partly filled, but
    // pngDekodieren discards it.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const png_uint_32 breite = png_get_image_width(png, info);
    const png_uint_32 hoehe = png_get_image_height(png, info);
    if (!groesseErlaubt(breite, hoehe, maxPixel)) return false;
    // Palette, grey, 16 bits and transparency chunks all end as RGBA8.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Gives the number of passes for an interlaced file, else 1. Each pass reads every row into
    // the same buffer, filling in more pixels each time.
    const int durchgaenge = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the transforms each row must be exactly 4 bytes per pixel (400 for a width of 100), or
    // the rows would not fit the buffer.
    if (png_get_rowbytes(png, info) != breite * 4) return false;
    leeresBildAnlegen(bild, breite, hoehe);
    for (int durchgang = 0; durchgang < durchgaenge; ++durchgang) {
        for (png_uint_32 y = 0; y < hoehe; ++y)
            png_read_row(png, &bild.pixel[std::size_t{y} * breite * 4], nullptr);
    }
    return true;
}

std::optional<Rgba> pngDekodieren(std::string_view datei, std::size_t maxPixel) {
    // The handles live here, outside the setjmp frame, so the destructor frees them however
    // pngLesen ends.
    PngLeser leser;
    leser.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFehler, pngWarnung);
    if (leser.png == nullptr) return std::nullopt;
    leser.info = png_create_info_struct(leser.png);
    if (leser.info == nullptr) return std::nullopt;
    // quelle lives on this frame, so it outlasts every read, all of which happen inside pngLesen.
    Speicherquelle quelle{datei};
    png_set_read_fn(leser.png, &quelle, pngLies);
    Rgba bild;
    if (!pngLesen(leser.png, leser.info, maxPixel, bild)) return std::nullopt;
    return bild;
}

struct PngSchreiber {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngSchreiber() { png_destroy_write_struct(&png, &info); }
};

void pngSchreib(png_structp png, png_bytep daten, png_size_t anzahl) {
    bool angehaengt = true;
    try {
        // A failed append throws std::bad_alloc, which must not cross libpng's C frames; it is
        // caught here and turned into a libpng error below.
        static_cast<std::string*>(png_get_io_ptr(png))
            ->append(reinterpret_cast<char*>(daten), anzahl);
    } catch (const std::bad_alloc&) {
        angehaengt = false;
    }
    // Outside the handler: a longjmp out of a catch block would leave the exception unfinished.
    if (!angehaengt) png_error(png, "kein Speicher");
}
// The output is a std::string in memory, so there is nothing to flush.
void pngLeeren(png_structp) {}

bool pngSchreiben(png_structp png, png_infop info, const Rgba& bild) {
    // Errors from the png_write calls jump back here and give false, which pngKodieren turns into
    // an exception.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(bild.breite),
                 static_cast<png_uint_32>(bild.hoehe), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < bild.hoehe; ++y) {
        png_write_row(png, &bild.pixel[static_cast<std::size_t>(y) * bild.breite * 4]);
    }
    png_write_end(png, nullptr);
    return true;
}

// ---- JPEG
//
// The default error handler of libjpeg calls exit(); this one jumps back instead. Warnings are
// dropped except a premature end, which libjpeg would paper over with grey rows.

struct JpegFehler {
    // basis must stay the first member: libjpeg hands back only the err pointer, and jpegAbbruch
    // casts it to the whole JpegFehler to reach sprung.
    jpeg_error_mgr basis;
    std::jmp_buf sprung;
};

[[noreturn]] void jpegAbbruch(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFehler*>(info->err)->sprung, 1);
}
void jpegMeldung(j_common_ptr) {}
void jpegHinweis(j_common_ptr info, int stufe) {
    // libjpeg passes a negative level for warnings; of these, only the premature-end warning is
    // escalated to an abort.
    if (stufe < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpegAbbruch(info);
}

struct JpegLeser {
    // Zeroed, so that destroying it is safe even when creating it failed half-way.
    jpeg_decompress_struct info{};
    JpegFehler fehler{};
    ~JpegLeser() { jpeg_destroy_decompress(&info); }
};

// Adobe's CMYK JPEGs store the channels inverted; libjpeg hands them over unchanged.
void cmykZuRgba(Rgba& bild, bool invertiert) {
    for (std::size_t i = 0; i < bild.pixel.size(); i += 4) {
        std::uint8_t* p = &bild.pixel[i];
        // Example without inversion: C=M=Y=K=0 gives k=255 and each colour 255, which is white;
        // K=255 gives k=0 and black.
        const int k = invertiert ? p[3] : 255 - p[3];
        for (int kanal = 0; kanal < 3; ++kanal) {
            const int farbe = invertiert ? p[kanal] : 255 - p[kanal];
            p[kanal] = static_cast<std::uint8_t>(farbe * k / 255);
        }
        p[3] = 255;
    }
}

bool jpegLesen(JpegLeser& leser, std::string_view datei, std::size_t maxPixel, Rgba& bild) {
    jpeg_decompress_struct& info = leser.info;
    // The handlers are installed before setjmp and jpeg_create_decompress, so even an error while
    // creating jumps back rather than exiting.
    info.err = jpeg_std_error(&leser.fehler.basis);
    leser.fehler.basis.error_exit = jpegAbbruch;
    leser.fehler.basis.output_message = jpegMeldung;
    leser.fehler.basis.emit_message = jpegHinweis;
    if (setjmp(leser.fehler.sprung)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, alsBytes(datei), static_cast<unsigned long>(datei.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    if (!groesseErlaubt(info.image_width, info.image_height, maxPixel)) return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // CMYK and YCCK sources come out as four CMYK channels and are converted afterwards;
    // everything else is decoded straight to RGBA.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // Progressive files hold every coefficient in memory besides the picture; the cap keeps that
    // in proportion to maxPixel, whatever components and sampling the file claims.
    info.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(
        std::uint64_t{maxPixel} * 8 + (1 << 20), std::numeric_limits<long>::max()));
    // For maxPixel 10,000,000 the cap set above is 80,000,000 + 1,048,576 = 81,048,576 bytes.
    jpeg_start_decompress(&info);
    // No scaling is requested, so the output must match the header; any other size or component
    // count would not fit the buffer.
    if (info.output_width != info.image_width || info.output_height != info.image_height ||
        info.output_components != 4) {
        return false;
    }
    leeresBildAnlegen(bild, info.output_width, info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW zeile = &bild.pixel[std::size_t{info.output_scanline} * info.output_width * 4];
        // Rows are decoded straight into place; a call that yields no row ends with false.
        if (jpeg_read_scanlines(&info, &zeile, 1) != 1) return false;
    }
    // saw_Adobe_marker selects the inverted reading of the channels.
    if (cmyk) cmykZuRgba(bild, info.saw_Adobe_marker);
    return true;
}

std::optional<Rgba> jpegDekodieren(std::string_view datei, std::size_t maxPixel) {
    JpegLeser leser;
    Rgba bild;
    if (!jpegLesen(leser, datei, maxPixel, bild)) return std::nullopt;
    return bild;
}

// ---- GIF

struct GifSchliessen {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

int gifLies(GifFileType* gif, GifByteType* ziel, int anzahl) {
    auto& quelle = *static_cast<Speicherquelle*>(gif->UserData);
    const std::size_t menge =
        std::min(quelle.daten.size() - quelle.position, static_cast<std::size_t>(anzahl));
    std::memcpy(ziel, quelle.daten.data() + quelle.position, menge);
    quelle.position += menge;
    // Near the end of the data, fewer bytes than asked are returned, down to 0, rather than
    // reading past the end.
    return static_cast<int>(menge);
}

// Skips extensions up to the first frame; returns the transparent palette index its graphic
// control block names, or -1. False when the file ends or breaks before a frame.
bool bisZumErstenBild(GifFileType* gif, int& transparent) {
    for (;;) {
        GifRecordType art;
        if (DGifGetRecordType(gif, &art) == GIF_ERROR) return false;
        if (art == IMAGE_DESC_RECORD_TYPE) return true;
        // Any record other than an extension or image descriptor, such as the terminator, means
        // the file has no frame.
        if (art != EXTENSION_RECORD_TYPE) return false;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
        GraphicsControlBlock steuerung{};
        // block[0] is the block's length and its data follows. A later graphic control block
        // overrides the index of an earlier one.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
            DGifExtensionToGCB(block[0], block + 1, &steuerung) == GIF_OK) {
            transparent = steuerung.TransparentColor;
        }
        // The extension's remaining sub-blocks must be consumed before the next record type can be
        // read.
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        }
    }
}

std::optional<Rgba> gifDekodieren(std::string_view datei, std::size_t maxPixel) {
    Speicherquelle quelle{datei};
    int fehler = 0;
    // DGifOpen reads through gifLies from quelle. quelle is declared first, so it is destroyed
    // after gif.
    std::unique_ptr<GifFileType, GifSchliessen> gif(DGifOpen(&quelle, gifLies, &fehler));
    if (!gif) return std::nullopt;
    int transparent = -1;
    if (!bisZumErstenBild(gif.get(), transparent) || DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        return std::nullopt;
    }
    const GifImageDesc& rahmen = gif->Image;
    // The frame's own palette wins over the global one; with neither, the file is refused.
    const ColorMapObject* farben = rahmen.ColorMap != nullptr ? rahmen.ColorMap : gif->SColorMap;
    if (farben == nullptr || rahmen.Width <= 0 || rahmen.Height <= 0 || rahmen.Left < 0 ||
        rahmen.Top < 0) {
        return std::nullopt;
    }
    // A frame reaching past the logical screen widens it, as browsers do.
    const std::uint64_t breite = std::max(gif->SWidth, rahmen.Left + rahmen.Width);
    // Example: a 100 × 100 screen with a frame at Left 50 and Width 80 gives breite 130.
    const std::uint64_t hoehe = std::max(gif->SHeight, rahmen.Top + rahmen.Height);
    if (!groesseErlaubt(breite, hoehe, maxPixel)) return std::nullopt;
    Rgba bild;
    leeresBildAnlegen(bild, breite, hoehe);
    std::vector<GifPixelType> zeile(static_cast<std::size_t>(rahmen.Width));
    auto zeileLesen = [&](int y) {
        if (DGifGetLine(gif.get(), zeile.data(), rahmen.Width) == GIF_ERROR) return false;
        // The frame's row is placed at its Left and Top offset within the possibly wider picture.
        std::uint8_t* ziel = &bild.pixel[(std::size_t(rahmen.Top + y) * breite + rahmen.Left) * 4];
        for (const GifPixelType index : zeile) {
            // The transparent index, and indices beyond the palette, leave the pixel at its
            // zeroed, transparent value.
            if (index != transparent && index < farben->ColorCount) {
                const GifColorType& farbe = farben->Colors[index];
                ziel[0] = farbe.Red;
                ziel[1] = farbe.Green;
                ziel[2] = farbe.Blue;
                ziel[3] = 255;
            }
            ziel += 4;
        }
        return true;
    };
    if (rahmen.Interlace) {
        // The four GIF interlace passes: rows 0, 8, 16 and so on, then 4, 12 and so on, then 2, 6
        // and so on, then every odd row.
        static constexpr int anfang[] = {0, 4, 2, 1};
        static constexpr int schritt[] = {8, 8, 4, 2};
        for (int durchgang = 0; durchgang < 4; ++durchgang) {
            for (int y = anfang[durchgang]; y < rahmen.Height; y += schritt[durchgang]) {
                if (!zeileLesen(y)) return std::nullopt;
            }
        }
    } else {
        for (int y = 0; y < rahmen.Height; ++y) {
            if (!zeileLesen(y)) return std::nullopt;
        }
    }
    return bild;
}

// ---- WebP

std::optional<Rgba> webpDekodieren(std::string_view datei, std::size_t maxPixel) {
    WebPBitstreamFeatures merkmale;
    // Only the header is parsed here, which is enough for the size and the animation flag.
    if (WebPGetFeatures(alsBytes(datei), datei.size(), &merkmale) != VP8_STATUS_OK) {
        return std::nullopt;
    }
    // Animations need libwebpdemux; mail previews can do without them.
    if (merkmale.has_animation) return std::nullopt;
    // Negative sizes are refused before the casts, which would turn them into huge unsigned
    // values.
    if (merkmale.width < 0 || merkmale.height < 0 ||
        !groesseErlaubt(static_cast<std::uint64_t>(merkmale.width),
                        static_cast<std::uint64_t>(merkmale.height), maxPixel)) {
        return std::nullopt;
    }
    Rgba bild;
    leeresBildAnlegen(bild, static_cast<std::uint64_t>(merkmale.width),
                      static_cast<std::uint64_t>(merkmale.height));
    // The stride bild.breite * 4 fits an int, because groesseErlaubt caps each side at 2^24.
    if (WebPDecodeRGBAInto(alsBytes(datei), datei.size(), bild.pixel.data(), bild.pixel.size(),
                           bild.breite * 4) == nullptr) {
        return std::nullopt;
    }
    return bild;
}

void pruefeSkalierbar(const Rgba& bild, int breite, int hoehe) {
    // Width, height and pixel count must agree, and the target must be positive, before any buffer
    // is sized from them.
    if (bild.breite <= 0 || bild.hoehe <= 0 ||
        bild.pixel.size() != std::size_t(bild.breite) * bild.hoehe * 4 || breite <= 0 ||
        hoehe <= 0) {
        throw std::invalid_argument("skalieren: leeres Bild oder Zielgröße");
    }
}

// Scales the part [s0, s1] × [t0, t1] (fractions of the source) to breite × hoehe.
Rgba skaliereBereich(const Rgba& bild, int breite, int hoehe, float s0, float t0, float s1,
                     float t1) {
    pruefeSkalierbar(bild, breite, hoehe);
    Rgba ziel;
    leeresBildAnlegen(ziel, static_cast<std::uint64_t>(breite), static_cast<std::uint64_t>(hoehe));
    // Four channels with alpha in channel 3, packed rows (stride 0) and clamped edges. Filtering
    // uses the sRGB colour space.
    const int ergebnis = stbir_resize_region(
        bild.pixel.data(), bild.breite, bild.hoehe, 0, ziel.pixel.data(), breite, hoehe, 0,
        STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
        STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr, s0, t0, s1, t1);
    if (ergebnis == 0) throw std::runtime_error("skalieren fehlgeschlagen");
    return ziel;
}

}  // namespace

std::optional<Rgba> bildDekodieren(std::string_view datei, std::size_t maxPixel) {
    // Each format is recognised by its leading signature; anything else, including an empty file,
    // gives nullopt.
    if (datei.starts_with("\x89PNG\r\n\x1a\n")) return pngDekodieren(datei, maxPixel);
    if (datei.starts_with("\xFF\xD8\xFF")) return jpegDekodieren(datei, maxPixel);
    if (datei.starts_with("GIF87a") || datei.starts_with("GIF89a")) {
        return gifDekodieren(datei, maxPixel);
    }
    // WebP needs twelve bytes, because its form tag sits at offset 8, after the container tag and
    // a length.
    if (datei.size() >= 12 && datei.starts_with("RIFF") && datei.substr(8, 4) == "WEBP") {
        return webpDekodieren(datei, maxPixel);
    }
    return std::nullopt;
}

std::string pngKodieren(const Rgba& bild) {
    if (bild.breite <= 0 || bild.hoehe <= 0 ||
        bild.pixel.size() != std::size_t(bild.breite) * bild.hoehe * 4) {
        throw std::invalid_argument("pngKodieren: Größe passt nicht zu den Pixeln");
    }
    PngSchreiber schreiber;
    schreiber.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFehler, pngWarnung);
    if (schreiber.png == nullptr) throw std::runtime_error("libpng nicht bereit");
    schreiber.info = png_create_info_struct(schreiber.png);
    if (schreiber.info == nullptr) throw std::runtime_error("libpng nicht bereit");
    std::string ausgabe;
    png_set_write_fn(schreiber.png, &ausgabe, pngSchreib, pngLeeren);
    // The output string is filled through pngSchreib; a libpng error part-way leaves it
    // incomplete, so the call throws instead of returning it.
    if (!pngSchreiben(schreiber.png, schreiber.info, bild)) {
        throw std::runtime_error("PNG kodieren fehlgeschlagen");
    }
    return ausgabe;
}

Rgba skalieren(const Rgba& bild, int breite, int hoehe) {
    // The whole source is stretched to the target, without keeping the aspect ratio.
    return skaliereBereich(bild, breite, hoehe, 0.0f, 0.0f, 1.0f, 1.0f);
}

Rgba fuellendSkalieren(const Rgba& bild, int breite, int hoehe) {
    pruefeSkalierbar(bild, breite, hoehe);
    // The larger of the two ratios makes the source cover the target on both axes; the overhanging
    // axis is then cropped evenly on both sides.
    const double faktor = std::max(static_cast<double>(breite) / bild.breite,
                                   static_cast<double>(hoehe) / bild.hoehe);
    // The share of the source that stays visible along each axis, at most all of it.
    const double anteilBreite = std::min(1.0, breite / faktor / bild.breite);
    // Example: 400 × 200 to 100 × 100 gives faktor 0.5, anteilBreite 0.5 and anteilHoehe 1.0. The
    // region is then [0.25, 0.75] × [0, 1], the middle half of the width.
    const double anteilHoehe = std::min(1.0, hoehe / faktor / bild.hoehe);
    const auto rand = [](double anteil) { return static_cast<float>((1.0 - anteil) / 2); };
    return skaliereBereich(bild, breite, hoehe, rand(anteilBreite), rand(anteilHoehe),
                           1.0f - rand(anteilBreite), 1.0f - rand(anteilHoehe));
}

}  // namespace nevlo

#endif  // NEVLO_OHNE_BILDER

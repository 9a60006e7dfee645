/*
 * Makes a small JPEG picture from image data. For a JPEG it first looks for the preview stored in
 * its EXIF block: exifBlock walks the segments to the "Exif" APP1 segment, and Tiff reads that
 * block in its declared byte order. exifVorschau then follows IFD0 to IFD1, whose offset and
 * length tags locate the preview, and checks them against the block's bounds. Without a usable
 * preview, and unless built with NEVLO_OHNE_BILDER, the picture is decoded, scaled so its longer
 * edge is at most 200 pixels, and encoded as JPEG at quality 75.
 */
#include "MiniBild.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "grundlagen/Bild.h"
#include "grundlagen/Text.h"

namespace nevlo {

namespace {

// Input of this size or larger is never decoded.
constexpr std::size_t maxEingabeBytes = 40'000'000;
constexpr std::size_t maxPixel = 40'000'000;
// An EXIF preview of 100 bytes or less is not used, and the picture is decoded instead.
constexpr std::size_t mindestVorschauBytes = 100;
// The longest edge of the result in pixels; smaller pictures keep their size.
constexpr double kanteHoechstens = 200.0;

// Reads the TIFF structure inside an EXIF block, in its own byte order, never past its end.
class Tiff {
public:
    explicit Tiff(std::string_view daten) : daten_(daten) {}

    // Must run before any number is read, since it sets the byte order: "II" is little-endian, and
    // "MM" keeps big-endian. The 16-bit word after the mark must be 42.
    bool lesbar() {
        if (daten_.size() < 8) return false;
        if (daten_.substr(0, 2) == "II") {
            klein_ = true;
        } else if (daten_.substr(0, 2) != "MM") {
            return false;
        }
        return zahl16(2) == 42;
    }

    std::optional<std::uint32_t> zahl16(std::size_t stelle) const {
        // Written as a subtraction so a huge `stelle` cannot overflow. Any read past the end gives
        // nullopt.
        if (stelle > daten_.size() || daten_.size() - stelle < 2) return std::nullopt;
        const auto a = static_cast<std::uint8_t>(daten_[stelle]);
        const auto b = static_cast<std::uint8_t>(daten_[stelle + 1]);
        return klein_ ? (b << 8 | a) : (a << 8 | b);
    }

    std::optional<std::uint32_t> zahl32(std::size_t stelle) const {
        // Built from two 16-bit reads, where the high half is the later pair in little-endian.
        // Bytes 01 02 03 04 give 0x04030201 with "II" and 0x01020304 with "MM".
        const auto hoch = zahl16(stelle + (klein_ ? 2 : 0));
        const auto tief = zahl16(stelle + (klein_ ? 0 : 2));
        if (!hoch || !tief) return std::nullopt;
        return *hoch << 16 | *tief;
    }

    // The offset of the IFD that follows the one at `stelle`.
    std::optional<std::uint32_t> naechstesVerzeichnis(std::size_t stelle) const {
        const auto anzahl = zahl16(stelle);
        if (!anzahl) return std::nullopt;
        // An IFD is a 16-bit entry count, then 12 bytes per entry, then the 32-bit offset of the
        // next IFD. With 5 entries at offset 8, the next offset is read at 8 + 2 + 60 = 70.
        return zahl32(stelle + 2 + std::size_t{*anzahl} * 12);
    }

    // The value of a LONG (or SHORT) tag in the IFD at `stelle`.
    std::optional<std::uint32_t> eintrag(std::size_t stelle, std::uint32_t tag) const {
        const auto anzahl = zahl16(stelle);
        if (!anzahl) return std::nullopt;
        for (std::size_t i = 0; i < *anzahl; ++i) {
            const std::size_t feld = stelle + 2 + i * 12;
            // A truncated entry reads as nullopt, which equals no tag, so the loop simply moves
            // on.
            if (zahl16(feld) != tag) continue;
            // Each entry holds tag, type, count and a 4-byte value at +8. Type 3 (SHORT) keeps its
            // value in the first two of those bytes.
            return zahl16(feld + 2) == 3u ? zahl16(feld + 8) : zahl32(feld + 8);
        }
        return std::nullopt;
    }

    std::string_view daten() const { return daten_; }

private:
    std::string_view daten_;
    bool klein_ = false;
};

// The EXIF block of a JPEG file: the APP1 segment that begins with "Exif\0\0", before the scan.
std::optional<std::string_view> exifBlock(std::string_view jpeg) {
    // A JPEG must begin with FF D8, and its segments follow.
    if (jpeg.size() < 4 || jpeg.substr(0, 2) != "\xFF\xD8") return std::nullopt;
    std::size_t stelle = 2;
    while (stelle + 4 <= jpeg.size()) {
        if (static_cast<std::uint8_t>(jpeg[stelle]) != 0xFF) return std::nullopt;
        const auto marke = static_cast<std::uint8_t>(jpeg[stelle + 1]);
        if (marke == 0xFF) {  // fill byte
            ++stelle;
            continue;
        }
        if (marke == 0xDA || marke == 0xD9) return std::nullopt;  // scan or end: no EXIF before
        // The segment length is big-endian and counts its own two bytes. So the content is laenge
        // - 2 bytes after the 4-byte header, and the next segment starts at stelle + 2 + laenge.
        const std::size_t laenge = static_cast<std::uint8_t>(jpeg[stelle + 2]) << 8 |
                                   static_cast<std::uint8_t>(jpeg[stelle + 3]);
        // A length below 2 or one running past the end stops the search.
        if (laenge < 2 || stelle + 2 + laenge > jpeg.size()) return std::nullopt;
        const std::string_view inhalt = jpeg.substr(stelle + 4, laenge - 2);
        if (marke == 0xE1 && inhalt.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
            // The returned block starts at the TIFF header, to which all EXIF offsets are
            // relative.
            return inhalt.substr(6);
        }
        stelle += 2 + laenge;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> exifVorschau(std::string_view jpeg) {
    const auto block = exifBlock(jpeg);
    if (!block) return std::nullopt;
    Tiff tiff(*block);
    if (!tiff.lesbar()) return std::nullopt;
    // The offset of IFD0 stands at byte 4 of the TIFF header.
    const auto ifd0 = tiff.zahl32(4);
    if (!ifd0) return std::nullopt;
    const auto ifd1 = tiff.naechstesVerzeichnis(*ifd0);
    // A next-IFD offset of 0 means IFD0 is the last one, so there is no preview.
    if (!ifd1 || *ifd1 == 0) return std::nullopt;
    const auto anfang = tiff.eintrag(*ifd1, 0x0201);  // JPEGInterchangeFormat
    const auto laenge = tiff.eintrag(*ifd1, 0x0202);  // JPEGInterchangeFormatLength
    // The length is checked by subtraction, so offset plus length cannot overflow.
    if (!anfang || !laenge || *anfang >= block->size() || *laenge > block->size() - *anfang) {
        return std::nullopt;
    }
    const std::string_view vorschau = block->substr(*anfang, *laenge);
    // The preview must itself begin like a JPEG.
    if (vorschau.substr(0, 2) != "\xFF\xD8") return std::nullopt;
    return vorschau;
}

std::optional<std::string> miniBild(std::string_view daten, std::string_view typ) {
    if (gleichOhneGross(typ, "image/jpeg")) {
        if (const auto vorschau = exifVorschau(daten);
            vorschau && vorschau->size() > mindestVorschauBytes) {
            return std::string(*vorschau);
        }
    }
#ifdef NEVLO_OHNE_BILDER
    return std::nullopt;
#else
    if (daten.size() >= maxEingabeBytes) return std::nullopt;
    const auto bild = bildDekodieren(daten, maxPixel);
    if (!bild) return std::nullopt;
    // Example: 4000 × 3000 gives a factor of 200 / 4000 = 0.05 and a result of 200 × 150, while
    // 120 × 80 gives a factor of 1.
    const double faktor = std::min(1.0, kanteHoechstens / std::max(bild->breite, bild->hoehe));
    // Each edge is at least one pixel, so 10000 × 20 becomes 200 × 1 rather than 200 × 0.
    const int breite = std::max(1, static_cast<int>(std::lround(bild->breite * faktor)));
    const int hoehe = std::max(1, static_cast<int>(std::lround(bild->hoehe * faktor)));
    // When the size is unchanged, scaling is skipped and the decoded picture is encoded directly.
    const Rgba klein =
        breite == bild->breite && hoehe == bild->hoehe ? *bild : skalieren(*bild, breite, hoehe);
    return jpegKodieren(klein, 75);
#endif
}

}  // namespace nevlo

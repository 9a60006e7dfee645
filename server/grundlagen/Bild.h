#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevlo {

// A picture in memory: 8-bit red, green, blue and alpha (not premultiplied) per pixel, row by row
// from the top left, without padding.
struct Rgba {
    int breite = 0;
    int hoehe = 0;
    std::vector<std::uint8_t> pixel;
};

// Decodes a picture file from outside: PNG, JPEG, GIF (its first frame) or WebP (not animated),
// told apart by their first bytes. The size in the file's header is checked against `maxPixel`
// (width × height) before any pixel memory is taken, so a small file cannot claim gigabytes.
// nullopt for every other format, for pictures above the cap, for damaged files and for files
// that end before their (first) picture does; the libraries print nothing.
std::optional<Rgba> bildDekodieren(std::string_view datei, std::size_t maxPixel);

// The picture as a PNG file with colour type RGBA, 8 bits per channel. Throws
// std::invalid_argument when the pixel count does not match the size, std::runtime_error when
// libpng fails.
std::string pngKodieren(const Rgba& bild);

// The picture as a baseline JPEG file of the given quality (1 to 100), transparent areas laid on
// white. Throws std::invalid_argument when the pixel count does not match the size,
// std::runtime_error when libjpeg fails.
std::string jpegKodieren(const Rgba& bild, int qualitaet);

// The picture resampled to exactly breite × hoehe (filtered in linear light, alpha-weighted).
// Throws std::invalid_argument for an empty picture or a size below 1.
Rgba skalieren(const Rgba& bild, int breite, int hoehe);

// The picture scaled to cover breite × hoehe without distortion, the overhang cut off equally on
// both sides. Throws like skalieren().
Rgba fuellendSkalieren(const Rgba& bild, int breite, int hoehe);

}  // namespace nevlo

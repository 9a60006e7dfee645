#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nevlo {

// A small JPEG preview of a picture attachment: for JPEG the thumbnail embedded in its EXIF data
// when it is longer than 100 bytes, else the picture decoded (pixel count checked first), scaled
// to at most 200 pixels on its longer side and written with quality 75. nullopt for pictures that
// cannot be decoded and for inputs of 40,000,000 bytes or more.
std::optional<std::string> miniBild(std::string_view daten, std::string_view typ);

// The JPEG thumbnail stored in a JPEG file's EXIF block (IFD1), if there is one that lies wholly
// inside the file.
std::optional<std::string_view> exifVorschau(std::string_view jpeg);

}  // namespace nevlo

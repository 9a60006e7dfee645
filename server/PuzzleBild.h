#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "grundlagen/Bild.h"

namespace nevlo {

// The two pictures of one puzzle form, as PNG data addresses ("data:image/png;base64,...").
struct PuzzleBilder {
    std::string hintergrund;  // the whole picture, the gap darkened
    std::string teil;         // the piece cut from the gap, transparent around its shape
};

// The picture for a new form, Puzzle::breite × Puzzle::hoehe and opaque: a file from `quellen`
// picked at random (a folder stands for the picture files in it), scaled to cover and cut to the
// middle. Files above 8,000,000 bytes or 40 megapixels, unreadable or broken ones are passed
// over; when none serves, a generated picture of a colour gradient and translucent shapes.
Rgba puzzleVorlage(const std::vector<std::filesystem::path>& quellen);

// The piece's shape is a Puzzle::teil square at (lueckeX, lueckeY) with a round nose of radius
// Puzzle::nase centred on the middle of its right edge. Throws std::invalid_argument when
// `vorlage` has not the puzzle's size or the piece would reach outside it.
PuzzleBilder puzzleZeichnen(const Rgba& vorlage, int lueckeX, int lueckeY);

}  // namespace nevlo

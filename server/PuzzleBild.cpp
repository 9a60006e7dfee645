/*
 * Chooses and draws the two pictures of a puzzle form; compiled only without NEVLO_OHNE_BILDER.
 * puzzleVorlage gathers candidate files from the sources and tries at most three of them, picked
 * at random. It scales the first that decodes to cover the puzzle size and lays its transparency
 * over grey; when none decodes it generates a gradient with random shapes. puzzleZeichnen then
 * copies the piece's shape from the gap into an otherwise transparent picture with a white
 * outline. It darkens the same pixels in a copy of the template and returns both as PNG data
 * addresses.
 */
#include "PuzzleBild.h"

// A build without image support asks for a sum and draws nothing.
#ifndef NEVLO_OHNE_BILDER

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "Puzzle.h"
#include "grundlagen/Datei.h"
#include "grundlagen/Krypto.h"
#include "grundlagen/Text.h"

namespace nevlo {

namespace {

// ladeBild checks the byte limit twice, before reading and on the bytes read; the pixel limit is
// handed to bildDekodieren.
constexpr std::uintmax_t maxBildBytes = 8'000'000;
constexpr std::size_t maxBildPixel = 40'000'000;
// Each failed file costs a read and a decode; a folder full of broken files must not make every
// form slow.
constexpr int maxLadeversuche = 3;
// Inside the gap the background keeps 28 % of its brightness.
constexpr int abdunkelnProzent = 28;
// The piece's outline: white at about 70 % opacity.
constexpr std::uint8_t randDeckkraft = 178;

bool istBilddatei(const std::filesystem::path& datei) {
    const std::string endung = kleinAscii(datei.extension().string());
    return endung == ".png" || endung == ".jpg" || endung == ".jpeg" || endung == ".gif" ||
           endung == ".webp";
}

// A source that is a file is taken whatever its name. A folder contributes only its direct entries
// that are regular files with a picture ending and no leading dot. Sources that are neither are
// skipped.
std::vector<std::filesystem::path> bilddateien(const std::vector<std::filesystem::path>& quellen) {
    std::vector<std::filesystem::path> dateien;
    for (const auto& quelle : quellen) {
        std::error_code fehler;
        if (std::filesystem::is_regular_file(quelle, fehler)) {
            dateien.push_back(quelle);
            continue;
        }
        if (!std::filesystem::is_directory(quelle, fehler)) continue;
        // Stepping with an error code: a folder that changes while it is read ends the listing
        // instead of the request.
        for (std::filesystem::directory_iterator eintrag(quelle, fehler), ende;
             !fehler && eintrag != ende; eintrag.increment(fehler)) {
            const auto& pfad = eintrag->path();
            std::error_code artFehler;
            if (eintrag->is_regular_file(artFehler) && !pfad.filename().string().starts_with(".") &&
                istBilddatei(pfad)) {
                dateien.push_back(pfad);
            }
        }
    }
    return dateien;
}

std::optional<Rgba> ladeBild(const std::filesystem::path& datei) {
    std::error_code fehler;
    const std::uintmax_t groesse = std::filesystem::file_size(datei, fehler);
    if (fehler || groesse > maxBildBytes) return std::nullopt;
    std::optional<std::string> inhalt;
    try {
        inhalt = leseDatei(datei);
    } catch (const std::system_error&) {
        // Unreadable counts like undecodable: the form falls back to another picture.
        return std::nullopt;
    }
    // The file may have grown since file_size was asked, hence the second check on the bytes
    // actually read.
    if (!inhalt || inhalt->size() > maxBildBytes) return std::nullopt;
    return bildDekodieren(*inhalt, maxBildPixel);
}

// Blends the three colour channels with integers and leaves alpha alone: ziel 200, farbe 100,
// deckkraft 51 gives (200·204 + 100·51) / 255 = 180.
void mische(std::uint8_t* ziel, const std::uint8_t* farbe, int deckkraft) {
    for (int kanal = 0; kanal < 3; ++kanal)
        ziel[kanal] = static_cast<std::uint8_t>(
            (ziel[kanal] * (255 - deckkraft) + farbe[kanal] * deckkraft) / 255);
}

// Transparent parts of a picture would let the page show through the darkened gap.
void machDeckend(Rgba& bild) {
    static constexpr std::uint8_t grau[] = {128, 128, 128};
    for (std::size_t i = 0; i < bild.pixel.size(); i += 4) {
        const int deckkraft = bild.pixel[i + 3];
        std::uint8_t farbe[] = {bild.pixel[i], bild.pixel[i + 1], bild.pixel[i + 2]};
        // Each pixel is laid over grey: alpha 0 gives plain 128 grey and alpha 255 keeps the
        // colour; afterwards every alpha is 255.
        std::copy(grau, grau + 3, &bild.pixel[i]);
        mische(&bild.pixel[i], farbe, deckkraft);
        bild.pixel[i + 3] = 255;
    }
}

std::array<std::uint8_t, 3> zufallsFarbe() {
    return {static_cast<std::uint8_t>(zufallsZahl(30, 225)),
            static_cast<std::uint8_t>(zufallsZahl(30, 225)),
            static_cast<std::uint8_t>(zufallsZahl(30, 225))};
}

Rgba erzeugtesBild() {
    Rgba bild{Puzzle::breite, Puzzle::hoehe,
              std::vector<std::uint8_t>(std::size_t{Puzzle::breite} * Puzzle::hoehe * 4, 255)};
    const auto oben = zufallsFarbe();
    const auto unten = zufallsFarbe();
    for (int y = 0; y < Puzzle::hoehe; ++y) {
        for (int x = 0; x < Puzzle::breite; ++x) {
            std::uint8_t* p = &bild.pixel[(std::size_t(y) * Puzzle::breite + x) * 4];
            std::copy(oben.begin(), oben.end(), p);
            // The weight grows twice as fast downwards as rightwards: 0 at the top left and
            // 255·677/680 = 253 at the bottom right, so those corners show `oben` and nearly
            // `unten`.
            mische(p, unten.data(), 255 * (x + 2 * y) / (Puzzle::breite + 2 * Puzzle::hoehe));
        }
    }
    const int formen = zufallsZahl(5, 9);
    for (int form = 0; form < formen; ++form) {
        const auto farbe = zufallsFarbe();
        const int deckkraft = zufallsZahl(60, 150);
        const int mitteX = zufallsZahl(0, Puzzle::breite - 1);
        const int mitteY = zufallsZahl(0, Puzzle::hoehe - 1);
        const int radius = zufallsZahl(15, 60);
        const bool kreis = zufallsZahl(0, 1) == 0;
        // Each shape is the square from centre − radius to just below centre + radius, cut to the
        // picture; when `kreis` is set it is trimmed to a disc.
        for (int y = std::max(0, mitteY - radius); y < std::min(Puzzle::hoehe, mitteY + radius);
             ++y) {
            for (int x = std::max(0, mitteX - radius);
                 x < std::min(Puzzle::breite, mitteX + radius); ++x) {
                const int dx = x - mitteX, dy = y - mitteY;
                if (kreis && dx * dx + dy * dy > radius * radius) continue;
                mische(&bild.pixel[(std::size_t(y) * Puzzle::breite + x) * 4], farbe.data(),
                       deckkraft);
            }
        }
    }
    return bild;
}

// (x, y) relative to the piece's top left; the pixel centre decides.
bool imTeil(int x, int y) {
    if (x < 0 || y < 0 || x >= Puzzle::teilBild || y >= Puzzle::teil) return false;
    // Columns 0 to 47 are the square; only columns 48 to 60 can hold the nose.
    if (x < Puzzle::teil) return true;
    const double dx = x + 0.5 - Puzzle::teil;
    const double dy = y + 0.5 - Puzzle::teil / 2.0;
    // The nose is a disc around (48, 24) of radius 11. At row 23, x = 58 gives 10.5² + 0.5² =
    // 110.5 ≤ 121 and is inside, while x = 59 gives 132.5 and is outside.
    return dx * dx + dy * dy <= Puzzle::nase * Puzzle::nase;
}

bool amRand(int x, int y) {
    // A shape pixel with any neighbour outside the shape, including outside the piece picture,
    // belongs to the outline.
    return !imTeil(x - 1, y) || !imTeil(x + 1, y) || !imTeil(x, y - 1) || !imTeil(x, y + 1);
}

std::string datenAdresse(const Rgba& bild) {
    return "data:image/png;base64," + base64(pngKodieren(bild));
}

}  // namespace

Rgba puzzleVorlage(const std::vector<std::filesystem::path>& quellen) {
    std::vector<std::filesystem::path> dateien = bilddateien(quellen);
    // A file that fails is removed from the list so it is not drawn again; after three failures
    // the generated picture is used even if files remain.
    for (int versuch = 0; versuch < maxLadeversuche && !dateien.empty(); ++versuch) {
        const auto wahl = static_cast<std::size_t>(zufallsZahl(0, int(dateien.size()) - 1));
        std::optional<Rgba> bild = ladeBild(dateien[wahl]);
        if (bild) {
            Rgba vorlage = fuellendSkalieren(*bild, Puzzle::breite, Puzzle::hoehe);
            machDeckend(vorlage);
            return vorlage;
        }
        dateien.erase(dateien.begin() + static_cast<std::ptrdiff_t>(wahl));
    }
    return erzeugtesBild();
}

PuzzleBilder puzzleZeichnen(const Rgba& vorlage, int lueckeX, int lueckeY) {
    // The ranges Puzzle::formular draws from pass this check.
    if (vorlage.breite != Puzzle::breite || vorlage.hoehe != Puzzle::hoehe ||
        vorlage.pixel.size() != std::size_t{Puzzle::breite} * Puzzle::hoehe * 4 || lueckeX < 0 ||
        lueckeY < 0 || lueckeX + Puzzle::teilBild > Puzzle::breite ||
        lueckeY + Puzzle::teil > Puzzle::hoehe) {
        throw std::invalid_argument("puzzleZeichnen: Vorlage oder Lücke passt nicht");
    }
    Rgba hintergrund = vorlage;
    // The piece starts fully transparent, so everything outside the shape stays see-through.
    Rgba teil{Puzzle::teilBild, Puzzle::teil,
              std::vector<std::uint8_t>(std::size_t{Puzzle::teilBild} * Puzzle::teil * 4, 0)};
    for (int y = 0; y < Puzzle::teil; ++y) {
        for (int x = 0; x < Puzzle::teilBild; ++x) {
            if (!imTeil(x, y)) continue;
            const std::size_t quelle =
                (std::size_t(lueckeY + y) * Puzzle::breite + std::size_t(lueckeX + x)) * 4;
            std::uint8_t* stueck = &teil.pixel[(std::size_t(y) * Puzzle::teilBild + x) * 4];
            // The pixel is copied with its alpha; outline pixels are then overwritten with white
            // at randDeckkraft.
            std::copy_n(&vorlage.pixel[quelle], 4, stueck);
            if (amRand(x, y)) {
                std::fill_n(stueck, 3, 255);
                stueck[3] = randDeckkraft;
            }
            for (int kanal = 0; kanal < 3; ++kanal) {
                std::uint8_t& wert = hintergrund.pixel[quelle + kanal];
                // The whole shape, outline included, is darkened in the background: a channel
                // value of 200 becomes 200·28/100 = 56.
                wert = static_cast<std::uint8_t>(wert * abdunkelnProzent / 100);
            }
        }
    }
    return {datenAdresse(hintergrund), datenAdresse(teil)};
}

}  // namespace nevlo

#endif  // NEVLO_OHNE_BILDER

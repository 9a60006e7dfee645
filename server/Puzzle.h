#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "Datenordner.h"
#include "grundlagen/Json.h"

namespace nevlo {

class Konfiguration;

// The robot check before a sign-in: a slider puzzle whose piece must be pushed into the gap of a
// picture. A form travels as a signed token (`zeichen`) that carries its creation time, its id
// and the gap's x position sealed with the puzzle key, so the browser never learns the answer.
// What happened to each form (tries, solved, used) lives in "postfach/formulare.json" in the data
// folder, changed only under "postfach/formulare.sperre"; entries leave it once their form
// expires. Drawing the pictures is left to PuzzleBild. A build without image support
// (NEVLO_OHNE_BILDER) asks for a small sum instead.
class Puzzle {
public:
    static constexpr int breite = 320, hoehe = 180, teil = 48, nase = 11,
                         teilBild = 61;  // 48 + 11 + 2
    static constexpr int toleranz = 8, versuche = 5;
    static constexpr std::int64_t gueltigSekunden = 3600;
    enum class Ergebnis {
        Ok,       // solved: the form may be redeemed
        Daneben,  // missed, tries remain
        Neu,      // the form is spent, expired or invalid: fetch a new one
    };

    // The picture sources come from `postfach.puzzle_bilder` of the configuration (folders,
    // files, web addresses), else the folder "grafik/puzzle" in the web folder.
    Puzzle(const Datenordner& datenordner, const Konfiguration& konfiguration);

    // A new form: {"zeichen": token, "puzzle": {"w":320,"h":180,"piece":61,"ph":48,"y":gapY,
    // "bg":"data:image/png;base64,...","pc":"data:image/png;base64,..."}}, or without image
    // support {"zeichen": token, "aufgabe": "a + b"}. Writes no state. Throws std::runtime_error
    // when the server secret cannot be read.
    Json formular() const;

    // x: the piece's left edge in picture pixels (-1 when missing). Throws std::runtime_error
    // when the state file exists but cannot be read, std::system_error when the disk refuses.
    Ergebnis pruefen(std::string_view zeichen, int x) const;

    // Redeems a form for one sign-in attempt: true when the token is valid, the form unused and
    // the puzzle solved (a sum form: trimmed `antwort` gives the HMAC in `h`). Marks the form
    // used in every case. Throws like pruefen().
    bool einloesen(std::string_view zeichen, std::string_view antwort) const;

private:
    Datenordner datenordner_;
    std::vector<std::filesystem::path> bildquellen_;
};

}  // namespace nevlo

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Datenordner.h"

namespace nevlo {

// Failed sign-in attempts of one client address: "sperren/<sha256 of the address>.json", the
// times of failures. Only the last 900 seconds count; at 8 the address is locked for sign-in
// actions until older failures leave the window. Changes run under a lock, so parallel guesses
// all count.
class Fehlversuche {
public:
    static constexpr int puzzleAb = 3;
    static constexpr int sperreAb = 8;
    static constexpr std::int64_t fensterSekunden = 900;

    Fehlversuche(const Datenordner& datenordner, std::string_view klientAdresse);

    int anzahl() const;
    bool gesperrt() const { return anzahl() >= sperreAb; }
    // Counts one failure now; returns the number within the window afterwards.
    int fehlversuch() const;

private:
    std::filesystem::path datei_;
    std::filesystem::path sperrdatei_;
};

}  // namespace nevlo

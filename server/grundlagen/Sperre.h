#pragma once

#include <filesystem>
#include <optional>

#include "grundlagen/Dateideskriptor.h"

namespace nevlo {

// An exclusive flock(2) on its own open lock file, released when the Sperre ends. Each Sperre opens
// the file anew, so it also excludes other threads of the same process (fcntl locks would not).
class Sperre {
public:
    // Waits until the lock is free. Throws std::system_error when the lock file cannot be opened.
    static Sperre warte(const std::filesystem::path& pfad);
    // Takes the lock only if it is free right now; background runs skip their work otherwise.
    static std::optional<Sperre> versuche(const std::filesystem::path& pfad);

    Sperre(Sperre&&) noexcept = default;
    Sperre& operator=(Sperre&&) noexcept = default;

private:
    explicit Sperre(Dateideskriptor fd) : fd_(std::move(fd)) {}
    Dateideskriptor fd_;
};

}  // namespace nevlo

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "grundlagen/Dateideskriptor.h"

namespace nevlo {

// Replaces a file whole, so that readers see the old or the new version, never a half-written one:
// the content goes to a file beside the target, is synced, given its permission and renamed over
// the target by festschreiben(). Without festschreiben() the destructor removes the new file.
class GanzeDatei {
public:
    // How the file beside the target is named.
    enum class Neuname {
        // "<name>.neu": the caller holds the lock of the target while writing and renaming.
        Gemeinsam,
        // "<name>.neu-<random>": for writers that hold no lock; the last rename wins.
        Eindeutig,
    };

    explicit GanzeDatei(std::filesystem::path ziel, mode_t rechte = 0600,
                        Neuname neuname = Neuname::Gemeinsam);
    GanzeDatei(const GanzeDatei&) = delete;
    GanzeDatei& operator=(const GanzeDatei&) = delete;
    ~GanzeDatei();

    // Throws std::system_error when the disk refuses.
    void schreibe(std::string_view inhalt);
    void festschreiben();

private:
    std::filesystem::path ziel_;
    std::filesystem::path neu_;
    Dateideskriptor fd_;
    bool festgeschrieben_ = false;
};

// Writes `inhalt` as the whole new content of `ziel` (see GanzeDatei).
void schreibeGanzeDatei(const std::filesystem::path& ziel, std::string_view inhalt,
                        mode_t rechte = 0600,
                        GanzeDatei::Neuname neuname = GanzeDatei::Neuname::Gemeinsam);

// The whole content of a file; nullopt when it does not exist. Throws std::system_error when it
// exists but cannot be read, so that no update mistakes an unreadable file for an empty one.
std::optional<std::string> leseDatei(const std::filesystem::path& pfad);

// Whether `innen` is `aussen` or lies below it, compared component by component as given (callers
// normalise or resolve both paths first; a trailing "/" on `aussen` does not matter).
bool liegtUnter(const std::filesystem::path& innen, const std::filesystem::path& aussen);

// Creates the folder and every missing parent with the given permission. Returns false on failure.
bool ordnerAnlegen(const std::filesystem::path& pfad, mode_t rechte = 0700) noexcept;

}  // namespace nevlo

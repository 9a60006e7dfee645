#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "grundlagen/Json.h"
#include "grundlagen/Krypto.h"

namespace nevlo {

class Konfiguration;

// The application's data folder: its top-level layout, the server secret with the keys derived
// from it, and the administrator's server settings. Other areas add their own folders and files
// below it.
class Datenordner {
public:
    explicit Datenordner(std::filesystem::path pfad);

    const std::filesystem::path& pfad() const { return pfad_; }
    std::filesystem::path operator/(std::string_view name) const { return pfad_ / name; }

    // Creates "sitzungen", "sperren" and "kopplung" (0700, with all missing parents); failures are
    // ignored here and surface where a file is written. A data folder inside the web folder gets
    // an ".htaccess" that denies the web, so its secrets are never served.
    void vorbereiten(const std::filesystem::path& webOrdner) const;

    // The server secret: 64 lower-case hex digits in "geheimnis.key", made on first use. Returns
    // the file's text with surrounding blanks trimmed. Throws std::runtime_error when the file
    // exists but is unreadable or empty.
    std::string geheimnis() const;

    // 32-byte keys derived from the secret, one per purpose; see the .cpp for the exact inputs.
    Bytes sitzungsSchluessel(std::string_view token) const;
    Bytes kopplungsSchluessel(std::string_view code) const;
    Bytes puzzleSchluessel() const;
    Bytes sicherungsSchluessel() const;
    Bytes mitteilungsSchluessel() const;

    // "einstellungen.json"; a missing or unreadable file counts as empty. `registrierung` is
    // filled from the configuration when absent.
    Json einstellungen(const Konfiguration& konfiguration) const;
    void einstellungenSpeichern(const Json& einstellungen) const;

private:
    std::filesystem::path pfad_;
};

}  // namespace nevlo

#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "grundlagen/Json.h"

namespace nevlo {

// The operator's configuration, "config.json" in the web folder: every known key with its default
// filled in, keys the program does not know kept as they are. Read once per run.
class Konfiguration {
public:
    // The defaults alone, as if config.json were empty.
    Konfiguration();
    // Reads <webOrdner>/config.json. A missing file gives the defaults; a file that cannot be read
    // or holds no JSON object throws std::runtime_error: a broken configuration must not silently
    // send the data elsewhere.
    static Konfiguration lade(const std::filesystem::path& webOrdner);

    // Every known key with its default.
    static const Json& standardwerte();

    const std::filesystem::path& webOrdner() const { return webOrdner_; }
    // `datenordner` without trailing "/"; default the folder "daten" in the web folder.
    std::filesystem::path datenordner() const;

    const Json& alsJson() const { return werte_; }
    const Json& wert(std::string_view schluessel) const;
    std::string text(std::string_view schluessel) const;   // "" unless a string
    bool schalter(std::string_view schluessel) const;      // the default unless a boolean
    std::int64_t zahl(std::string_view schluessel) const;  // the default unless a number
    // Addresses of reverse proxies whose X-Forwarded-For header counts.
    std::vector<std::string> vertrauteProxys() const;
    // Whether mail servers may have local addresses: `lokale_server_erlauben` is on, or the
    // fixed mode (`imap_server` set), in which the operator names the one server himself.
    bool lokaleServerErlaubt() const;

    // Writes `pfad` as `datenordner` into <webOrdner>/config.json, keeping every other key and
    // value of the file as it stands.
    static void datenordnerEintragen(const std::filesystem::path& webOrdner,
                                     const std::filesystem::path& pfad);

private:
    Konfiguration(std::filesystem::path webOrdner, Json werte);

    std::filesystem::path webOrdner_;
    Json werte_;
};

}  // namespace nevlo

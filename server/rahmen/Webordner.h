#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "rahmen/Anfrage.h"
#include "rahmen/Antwort.h"

namespace nevlo {

// The static files of the web folder, served by the built-in server with the rules that Apache
// reads from the folder's .htaccess: no listings; config.json, dotfiles, everything under api/ and
// the data folder refused; nosniff and no-referrer on every answer; the app's entry files never
// cached without asking. No path, encoded or through a link, leads outside the folder.
class Webordner {
public:
    Webordner(std::filesystem::path wurzel, std::filesystem::path datenordner);

    // Answers a GET or HEAD for `anfrage.pfad` (already URL-decoded).
    Antwort liefere(const Anfrage& anfrage) const;

    // Whether the path belongs to the API endpoint rather than to a file.
    static bool istEndpunkt(std::string_view pfad);

    static std::string_view inhaltstyp(const std::filesystem::path& datei);

private:
    Antwort dateiAntwort(const std::filesystem::path& datei, const Anfrage& anfrage) const;

    std::filesystem::path wurzel_;
    std::filesystem::path datenordner_;
};

}  // namespace nevlo

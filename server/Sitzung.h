#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Benutzer.h"
#include "Datenordner.h"
#include "Konfiguration.h"

namespace nevlo {

// What the session area needs to know of a request.
struct Sitzungsanfrage {
    std::string cookieKopf;  // the Cookie header as sent
    std::string klientAdresse;
    bool https = false;
    std::string userAgent;
};

// A valid session of a request.
struct GeleseneSitzung {
    Benutzer benutzer;
    Bytes hauptschluessel;
    std::string id;  // hex SHA-256 of the token
    // A Set-Cookie value when the session was renewed and the cookie must travel again.
    std::optional<std::string> cookie;
};

// Sessions in "sitzungen/" of the data folder: one file per signed-in device, named after the
// SHA-256 of the cookie's token, holding the master key sealed under a key from token and server
// secret. Files are written whole and renamed into place.
class Sitzungen {
public:
    static constexpr std::string_view cookieName = "nevlomail";

    Sitzungen(const Datenordner& datenordner, const Konfiguration& konfiguration,
              const Benutzerspeicher& benutzer);

    // The session of the request, or nullopt; deletes void sessions it finds.
    std::optional<GeleseneSitzung> lesen(const Sitzungsanfrage& anfrage) const;
    // Creates a session; returns the Set-Cookie value.
    std::string anlegen(std::string_view benutzerId, std::string_view hauptschluessel,
                        const Sitzungsanfrage& anfrage) const;
    // Deletes the request's session file, if any; returns the Set-Cookie value that clears it.
    std::string abmelden(const Sitzungsanfrage& anfrage) const;

    // The user's live sessions for the device list, newest use first.
    Json geraete(std::string_view benutzerId, std::string_view aktuelleId) const;
    // Deletes every session of the user whose id begins with `praefix` (16 hex digits).
    void geraetAbmelden(std::string_view benutzerId, std::string_view praefix) const;

    // The token from a Cookie header, when it has the right form (64 lower-case hex digits).
    static std::optional<std::string> token(std::string_view cookieKopf);

private:
    // `sitzung_tage` in seconds, at least one day.
    std::int64_t lebensdauer() const;

    const Datenordner& datenordner_;
    const Konfiguration& konfiguration_;
    const Benutzerspeicher& benutzer_;
};

// "iPhone · Safari", "Windows · Edge" … from the User-Agent header.
std::string geraetName(std::string_view userAgent);

}  // namespace nevlo

#pragma once

#include <map>
#include <string>
#include <string_view>

#include "grundlagen/Json.h"

namespace nevlo {

struct OhneGrossKleiner {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};
using Kopfzeilen = std::multimap<std::string, std::string, OhneGrossKleiner>;

// One HTTP request as a door hands it to the frame, independent of the transport.
struct Anfrage {
    std::string methode = "GET";  // upper case
    std::string pfad = "/";       // decoded URL path
    std::string query;            // raw query string, without "?"
    Kopfzeilen kopfzeilen;
    std::string koerper;
    std::string peer;           // socket peer or REMOTE_ADDR
    std::string httpsVariable;  // CGI's HTTPS variable; "on" for the built-in server over TLS

    // The first value of a header, "" when absent.
    std::string kopf(std::string_view name) const;
    bool hatKopf(std::string_view name) const;
};

// The request's input: for GET the query fields; otherwise the body as a JSON object, else the
// posted form fields, else empty; `aktion` from the query when the input has none.
Json eingabeAus(const Anfrage& anfrage);

}  // namespace nevlo

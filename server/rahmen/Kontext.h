#pragma once

#include <any>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Datenordner.h"
#include "Konfiguration.h"
#include "grundlagen/Json.h"
#include "rahmen/Anfrage.h"

namespace nevlo {

// Who is signed in, as the session area found it.
struct Anmeldung {
    std::string benutzerId;
    bool admin = false;
    // What the session area keeps for the actions of this request (the unsealed master key …);
    // only that area knows its type.
    std::any sitzung;
};

// Everything an action may look at: one per request, never shared between requests.
struct Kontext {
    Kontext(const Anfrage& a, const Konfiguration& k, const Datenordner& d, Json e)
        : anfrage(a), konfiguration(k), datenordner(d), eingabe(std::move(e)) {}

    // A field of the input as text: strings as they are, numbers written out, anything else "".
    std::string text(std::string_view name) const {
        const auto wert = eingabe.find(name);
        if (wert == eingabe.end()) return {};
        if (wert->is_string()) return wert->get<std::string>();
        if (wert->is_number()) return wert->dump();
        return {};
    }

    const Anfrage& anfrage;
    const Konfiguration& konfiguration;
    const Datenordner& datenordner;
    Json eingabe;
    std::string aktion;
    Json einstellungen;
    std::string klientAdresse;
    bool https = false;
    std::optional<Anmeldung> anmeldung;
    // Headers that belong on whatever answer the request ends with (a renewed session cookie).
    std::vector<std::pair<std::string, std::string>> antwortKopfzeilen;
};

}  // namespace nevlo

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "rahmen/Antwort.h"
#include "rahmen/Kontext.h"

namespace nevlo {

using Aktion = std::function<Antwort(Kontext&)>;
// Finds the session of a request; nullopt when there is none.
using Sitzungspruefung = std::function<std::optional<Anmeldung>(Kontext&)>;
// Opens the mail account the input names and runs the mail action with it.
using Kontotor = std::function<Antwort(Kontext&, const Aktion&)>;
// A scheduled job of the command line; writes its report lines to the stream.
using Auftrag = std::function<void(const Konfiguration&, const Datenordner&, std::ostream&)>;

// The stages of dispatch, in the order the frame asks them.
enum class Stufe {
    OhneSitzung,  // sign-in, registration, pairing: no session needed
    Angemeldet,   // any signed-in user
    Verwaltung,   // names beginning with "admin": administrators only
    Update,       // self-update: administrators only
    Mail,         // runs behind the account gate
};

// The handlers of every area, filled in one place per area (a `registriere…` function) and read by
// the frame. Registering a name twice is a programming error and throws std::logic_error.
class Aktionstabelle {
public:
    void registriere(Stufe stufe, std::string name, Aktion aktion);
    void setzeSitzungspruefung(Sitzungspruefung pruefung);
    void setzeKontotor(Kontotor tor);
    void sicherungsauftrag(Auftrag auftrag) { sicherung_.push_back(std::move(auftrag)); }
    void mitteilungsauftrag(Auftrag auftrag) { mitteilungen_.push_back(std::move(auftrag)); }

    const Aktion* finde(Stufe stufe, std::string_view name) const;
    const Sitzungspruefung& sitzungspruefung() const { return sitzungspruefung_; }
    const Kontotor& kontotor() const { return kontotor_; }
    const std::vector<Auftrag>& sicherungsauftraege() const { return sicherung_; }
    const std::vector<Auftrag>& mitteilungsauftraege() const { return mitteilungen_; }

private:
    std::map<Stufe, std::map<std::string, Aktion, std::less<>>> aktionen_;
    Sitzungspruefung sitzungspruefung_;
    Kontotor kontotor_;
    std::vector<Auftrag> sicherung_;
    std::vector<Auftrag> mitteilungen_;
};

}  // namespace nevlo

#include "grundlagen/Klientadresse.h"

#include <algorithm>

#include "grundlagen/Text.h"

namespace nevlo {

namespace {

bool istVertraut(std::string_view adresse, const std::vector<std::string>& vertraute) {
    return std::find(vertraute.begin(), vertraute.end(), adresse) != vertraute.end();
}

}  // namespace

std::string klientAdresse(std::string_view peer, std::string_view weitergeleitetFuer,
                          const std::vector<std::string>& vertrauteProxys) {
    std::string adresse(peer);
    if (!istVertraut(adresse, vertrauteProxys)) return adresse;
    // Each proxy appends the address it saw, so read from the right and stop at the first hop
    // that is not one of ours: everything left of it was written by the client.
    while (!weitergeleitetFuer.empty()) {
        const auto komma = weitergeleitetFuer.rfind(',');
        const std::string_view eintrag =
            trimme(komma == std::string_view::npos ? weitergeleitetFuer
                                                   : weitergeleitetFuer.substr(komma + 1));
        weitergeleitetFuer = komma == std::string_view::npos ? std::string_view{}
                                                             : weitergeleitetFuer.substr(0, komma);
        if (eintrag.empty()) continue;
        adresse = std::string(eintrag);
        if (!istVertraut(adresse, vertrauteProxys)) break;
    }
    return adresse;
}

bool kamUeberHttps(std::string_view httpsVariable, std::string_view weitergeleitetesProtokoll) {
    if (!httpsVariable.empty() && !gleichOhneGross(httpsVariable, "off")) return true;
    return gleichOhneGross(trimme(weitergeleitetesProtokoll), "https");
}

}  // namespace nevlo

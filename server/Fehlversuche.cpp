/*
 * Counts failed sign-ins per client address as a JSON list of Unix seconds in the data folder's
 * "sperren" directory. anzahl() only reads and filters by the window. fehlversuch() reads, appends
 * the current time and rewrites the list while holding that address's lock file, so its result
 * already includes the new failure.
 */
#include "Fehlversuche.h"

#include "grundlagen/Json.h"
#include "grundlagen/Krypto.h"
#include "grundlagen/Sperre.h"
#include "grundlagen/Zeit.h"

namespace nevlo {

namespace {

// The failures still inside the window; anything unreadable counts as none (the list only slows
// guessing down, it holds nothing to keep).
Json imFenster(const std::filesystem::path& datei, std::int64_t jetztSekunden) {
    const JsonDatei gelesen = leseJsonDatei(datei);
    Json liste = Json::array();
    if (gelesen.zustand != JsonDatei::Zustand::Gelesen || !gelesen.wert.is_array()) return liste;
    for (const Json& zeit : gelesen.wert) {
        // Only times strictly inside the window survive: with jetztSekunden 10000 the bound is
        // 9100, so 9101 stays and 9100 drops; non-numbers drop too.
        if (zeit.is_number() &&
            zeit.get<std::int64_t>() > jetztSekunden - Fehlversuche::fensterSekunden) {
            liste.push_back(zeit);
        }
    }
    return liste;
}

}  // namespace

Fehlversuche::Fehlversuche(const Datenordner& datenordner, std::string_view klientAdresse) {
    // The hex digest gives every address a fixed-length file name free of path characters, and the
    // raw address never appears in it.
    const std::string name = sha256Hex(klientAdresse);
    datei_ = datenordner / "sperren" / (name + ".json");
    sperrdatei_ = datenordner / "sperren" / (name + ".sperre");
}

int Fehlversuche::anzahl() const {
    return static_cast<int>(imFenster(datei_, jetzt()).size());
}

int Fehlversuche::fehlversuch() const {
    const Sperre sperre = Sperre::warte(sperrdatei_);
    const std::int64_t jetztSekunden = jetzt();
    Json liste = imFenster(datei_, jetztSekunden);
    liste.push_back(jetztSekunden);
    schreibeJsonDatei(datei_, liste);
    return static_cast<int>(liste.size());
}

}  // namespace nevlo

// Prints what the MIME reader makes of a message file, as JSON, for the comparison with python3's
// email package: `nevlo-mime-zeigen DATEI`, or `nevlo-mime-zeigen --ohne N DATEI AUSGABE` to
// write the message without part N.

#include "Mime.h"
#include "grundlagen/Datei.h"
#include "grundlagen/Fehler.h"
#include "grundlagen/Krypto.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

namespace {

using nevlo::mime::Adresse;

// Parses the raw header value from kopfWertRoh, not the decoded kopfWert, and turns each parsed
// address into a {name, adresse} object.
nlohmann::json adressenJson(const std::string& kopf, const char* feld) {
    nlohmann::json liste = nlohmann::json::array();
    for (const Adresse& adresse : nevlo::mime::adressen(nevlo::mime::kopfWertRoh(kopf, feld)))
        liste.push_back({{"name", adresse.name}, {"adresse", adresse.adresse}});
    return liste;
}

// The JSON holds each part's size and SHA-256 instead of its bytes, so binary parts can be
// compared without being printed.
nlohmann::json zerlegtJson(const std::string& roh) {
    const auto zerlegt = nevlo::mime::zerlegen(roh);
    nlohmann::json anhaenge = nlohmann::json::array();
    for (const auto& anhang : zerlegt.anhaenge) {
        anhaenge.push_back({{"nr", anhang.nr},
                            {"name", anhang.name},
                            {"typ", anhang.typ},
                            {"groesse", anhang.groesse},
                            {"eingebettet", anhang.eingebettet}});
    }
    nlohmann::json teile = nlohmann::json::array();
    for (const auto& teil : zerlegt.teile)
        teile.push_back({{"typ", teil.typ},
                         {"groesse", teil.daten.size()},
                         {"sha256", nevlo::sha256Hex(teil.daten)}});
    // Maps each embedded id to its attachment number; if an id occurs twice, the later number
    // wins.
    nlohmann::json eingebettet = nlohmann::json::object();
    for (const auto& [id, nr] : zerlegt.eingebettet)
        eingebettet[id] = nr;
    const nlohmann::json kopf = {
        {"subject", nevlo::mime::kopfWert(roh, "Subject")},
        {"date", nevlo::mime::kopfWert(roh, "Date")},
        {"message-id", nevlo::mime::kopfWert(roh, "Message-ID")},
        {"from", adressenJson(roh, "From")},
        {"to", adressenJson(roh, "To")},
        {"cc", adressenJson(roh, "Cc")},
    };
    return {{"kopf", kopf},         {"text", zerlegt.text}, {"html", zerlegt.html},
            {"anhaenge", anhaenge}, {"teile", teile},       {"eingebettet", eingebettet}};
}

// leseDatei gives an empty optional when the file cannot be read; the runtime_error thrown here
// reaches main's std::exception handler, which exits with 1.
std::string gelesen(const char* pfad) {
    auto inhalt = nevlo::leseDatei(pfad);
    if (!inhalt) throw std::runtime_error(std::string("no such file: ") + pfad);
    return std::move(*inhalt);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2) {
            std::cout << zerlegtJson(gelesen(argv[1])).dump(1) << "\n";
            return 0;
        }
        // std::stoul throws for a non-numeric N, which also ends in exit code 1.
        if (argc == 5 && std::string(argv[1]) == "--ohne") {
            const auto ergebnis = nevlo::mime::ohneAnhang(gelesen(argv[3]), std::stoul(argv[2]));
            // Writes the message without the part to the output file, then prints the removed
            // part's name as JSON.
            nevlo::schreibeGanzeDatei(argv[4], ergebnis.nachricht);
            std::cout << nlohmann::json{{"name", ergebnis.name}}.dump() << "\n";
            return 0;
        }
        std::cerr << "usage: nevlo-mime-zeigen DATEI | --ohne N DATEI AUSGABE\n";
        // 64 is the conventional exit code for wrong usage.
        return 64;
    } catch (const nevlo::BenutzerFehler& fehler) {
        std::cerr << fehler.what() << "\n";
        return 2;
    } catch (const std::exception& fehler) {
        std::cerr << fehler.what() << "\n";
        return 1;
    }
}

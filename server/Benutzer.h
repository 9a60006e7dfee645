#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Datenordner.h"
#include "grundlagen/Json.h"
#include "grundlagen/Krypto.h"

namespace nevlo {

// One user record. It stays a JSON object: fields that other areas own survive every save.
class Benutzer {
public:
    // Throws std::invalid_argument when the value is not an object.
    explicit Benutzer(Json datensatz);

    std::string id() const;
    std::string name() const;
    bool admin() const;
    bool gesperrt() const;
    std::int64_t stand() const;  // 0 when missing
    const Json& konten() const;  // an empty list when missing
    // The recovery address as clients see it ({adresse, bestaetigt}), or null when there is none.
    Json ersatz() const;
    // The user as the administration lists it: no secrets, the number of mail accounts.
    Json oeffentlich() const;

    Json& daten() { return datensatz_; }
    const Json& alsJson() const { return datensatz_; }

private:
    Json datensatz_;
};

// A user together with the unsealed master key, as sign-in and creation give them.
struct AngemeldeterBenutzer {
    Benutzer benutzer;
    Bytes hauptschluessel;
};

// The user store in "benutzer/" of the data folder: one record per user ("<id>.json", 0600), the
// name directory ("verzeichnis.json", lower-cased name → id) and the store lock (".sperre").
// Every failure meant for the user is a BenutzerFehler; a malformed id is std::invalid_argument.
class Benutzerspeicher {
public:
    enum class Admin { Nein, Ja, WennErster };

    explicit Benutzerspeicher(const Datenordner& datenordner);

    // Messages of the rules, or nullopt when the input passes. Lengths count characters.
    static std::optional<std::string> namePruefen(std::string_view name);
    static std::optional<std::string> kennwortPruefen(std::string_view kennwort);
    // Lower case by Unicode rules, for comparing names.
    static std::string namensSchluessel(std::string_view name);
    static bool istGueltigeId(std::string_view id);

    std::size_t anzahl() const;
    bool nameFrei(std::string_view name) const;
    std::optional<Benutzer> laden(std::string_view id) const;
    std::optional<Benutzer> nachName(std::string_view name) const;
    // All users of the directory, sorted by name without regard to case.
    std::vector<Benutzer> alle() const;

    // Writes the record whole. Callers that change a stored record use aendern().
    void speichern(const Benutzer& benutzer) const;
    // Read-modify-write of one record under the user's lock: loads the current record, applies
    // `aenderung` and saves it. nullopt when the user does not exist.
    std::optional<Benutzer> aendern(std::string_view id,
                                    const std::function<void(Benutzer&)>& aenderung) const;
    // The same for background runs: skips (nullopt) when another run holds the user's lock.
    std::optional<Benutzer> aendernFallsFrei(std::string_view id,
                                             const std::function<void(Benutzer&)>& aenderung) const;

    AngemeldeterBenutzer anlegen(std::string_view name, std::string_view kennwort,
                                 Admin admin) const;
    AngemeldeterBenutzer anmelden(std::string_view name, std::string_view kennwort) const;
    void kennwortAendern(std::string_view id, std::string_view alt, std::string_view neu) const;
    Bytes kennwortZuruecksetzen(std::string_view id, std::string_view neu) const;
    Benutzer umbenennen(std::string_view id, std::string_view neuerName) const;
    void loeschen(std::string_view id) const;

    // The mail password of an account record; nullopt when missing or not openable.
    static std::optional<std::string> kontoKennwort(const Json& konto,
                                                    std::string_view hauptschluessel);

private:
    // Writes the record; the caller holds the user's lock.
    void schreiben(const Benutzer& benutzer) const;
    std::filesystem::path datei(std::string_view id) const;
    std::filesystem::path sperrdatei(std::string_view id) const;
    Json verzeichnis() const;
    void verzeichnisSchreiben(const Json& verzeichnis) const;

    std::filesystem::path ordner_;
};

}  // namespace nevlo

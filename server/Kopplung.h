#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Datenordner.h"
#include "grundlagen/Json.h"
#include "grundlagen/Krypto.h"

namespace nevlo {

// Pairing further devices with a signed-in user, in "kopplung/" of the data folder. Two kinds of
// file, each named by the hex SHA-256 of its secret plus ".json" and written whole under a unique
// temporary name, since writers share no lock:
//
// - a device code ("art" "code"): the signed-in device shows eight characters; the new device
//   types them and takes over the user's master key, sealed under a key from code and server
//   secret;
// - an approval request ("art" "anfrage"): the new device names the user and polls with its
//   `kennung`; a signed-in device approves it, and the master key waits in a sealed box to a
//   key pair only the holder of the `kennung` can derive.
//
// A code or an approved request is claimed by renaming its file away before it is used, so each
// yields at most one session even when devices race. Checking the user (missing, locked) and
// creating the session are left to the caller. Functions that write throw std::system_error when
// the disk refuses.
class Kopplung {
public:
    static constexpr std::string_view codeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr std::size_t codeZeichen = 8;
    static constexpr std::int64_t koppelMinuten = 10;
    static constexpr std::int64_t gueltigSekunden = koppelMinuten * 60;
    static constexpr int maxOffeneAnfragen = 3;

    // Keeps a reference: the data folder must outlive the Kopplung.
    explicit Kopplung(const Datenordner& datenordner);

    // Typed input as a code: every character but ASCII letters and digits dropped, upper case.
    // The result may have any length.
    static std::string normalisiereCode(std::string_view eingabe);

    // Deletes expired and unreadable pairing files, and leftovers of interrupted writes or claims
    // older than the validity.
    void aufraeumen() const;

    struct Geraetecode {
        std::string anzeige;  // "ABCD-EFGH"
        std::int64_t ablauf = 0;
    };
    // Draws a new code for the user and stores the master key sealed under it.
    Geraetecode codeErzeugen(std::string_view benutzerId, std::string_view hauptschluessel) const;

    enum class Einloesung {
        Falsch,       // no such code, expired, or another device claimed it first
        Unbrauchbar,  // claimed, but the master key does not open any more
        Gueltig,      // claimed: `benutzerId` and `hauptschluessel` are set
    };
    struct Codeeinloesung {
        Einloesung ergebnis = Einloesung::Falsch;
        std::string benutzerId;
        Bytes hauptschluessel;
    };
    // Claims the code (typed in any form normalisiereCode accepts) and opens its master key. The
    // code is used up by every outcome but Falsch.
    [[nodiscard]] Codeeinloesung codeEinloesen(std::string_view eingabe) const;

    struct Freigabeanfrage {
        std::string kennung;  // 64 lower-case hex digits, the requesting device's secret
        std::string zahl;     // four digits, shown on both devices for comparison
        std::int64_t ablauf = 0;
    };
    // A fresh `kennung` and `zahl`, drawn whether or not a request gets stored, so the answer
    // looks the same for every name.
    static Freigabeanfrage neueAnfrage();
    // Stores the request as waiting, unless the user already has maxOffeneAnfragen open ones;
    // returns whether it was stored.
    [[nodiscard]] bool anfrageStellen(const Freigabeanfrage& anfrage, std::string_view benutzerId,
                                      std::string_view geraet, std::string_view ip) const;
    // Whether `text` has the form of a `kennung`.
    static bool istKennung(std::string_view text);

    // The user's waiting requests: [{id, geraet, ip, zahl, zeit}], oldest first.
    Json offeneAnfragen(std::string_view benutzerId) const;
    // Approves (`erlauben`, sealing the master key to the request's key) or refuses the user's
    // waiting request with the public id `oid`. false when there is no such request. Throws
    // std::runtime_error when the stored request holds no usable public key.
    [[nodiscard]] bool entscheiden(std::string_view benutzerId, std::string_view oid, bool erlauben,
                                   std::string_view hauptschluessel) const;

    enum class Freigabestand {
        Wartet,     // waiting, unknown, expired, or claimed by another poll
        Abgelehnt,  // refused, or approved with a master key that does not open
        Frei,       // approved and claimed: `benutzerId` and `hauptschluessel` are set
    };
    struct Freigabe {
        Freigabestand stand = Freigabestand::Wartet;
        std::string benutzerId;
        Bytes hauptschluessel;
    };
    // The state of the request with this `kennung`. A refused request is deleted on being read;
    // an approved one is claimed and deleted.
    [[nodiscard]] Freigabe freigabeAbholen(std::string_view kennung) const;

private:
    std::filesystem::path datei(std::string_view geheimnis) const;
    // Every readable pairing file with its content.
    std::vector<std::pair<std::filesystem::path, Json>> eintraege() const;

    const Datenordner& datenordner_;
    std::filesystem::path ordner_;
};

}  // namespace nevlo

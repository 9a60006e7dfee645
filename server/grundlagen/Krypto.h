#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nevlo {

// Raw bytes held in a std::string.
using Bytes = std::string;

// Bytes from the operating system's CSPRNG (libsodium).
Bytes zufallsBytes(std::size_t anzahl);
// `anzahlBytes` random bytes written as lower-case hex (twice as many characters).
std::string zufallsHex(std::size_t anzahlBytes);

// A number from `von` to `bis` (both included), uniform, from the CSPRNG.
int zufallsZahl(int von, int bis);

std::string hex(std::string_view bytes);
// nullopt for odd lengths or non-hex characters (either case accepted).
std::optional<Bytes> ausHex(std::string_view text);

// SHA-256 and HMAC-SHA-256 (OpenSSL); raw 32-byte digests.
Bytes sha256(std::string_view daten);
std::string sha256Hex(std::string_view daten);
Bytes hmacSha256(std::string_view schluessel, std::string_view daten);

// Constant-time comparison; texts of different length are unequal.
bool gleichZeitkonstant(std::string_view a, std::string_view b);

// XSalsa20-Poly1305 secret box (libsodium) with a fresh 24-byte nonce per sealing.
constexpr std::size_t geheimboxSchluesselBytes = 32;
constexpr std::size_t geheimboxNonceBytes = 24;
struct Geheimbox {
    Bytes chiffrat;
    Bytes nonce;
};
// Throws std::invalid_argument when the key is not 32 bytes.
Geheimbox geheimboxVerschliessen(std::string_view klartext, std::string_view schluessel);
// nullopt when the box was changed, the nonce is malformed or the key is wrong.
std::optional<Bytes> geheimboxOeffnen(std::string_view chiffrat, std::string_view nonce,
                                      std::string_view schluessel);

// X25519 key pair of a libsodium box, derived from a 32-byte seed; the secret half is wiped when
// the pair ends.
struct Boxschluessel {
    Bytes oeffentlich;
    Bytes geheim;
    Boxschluessel() = default;
    Boxschluessel(const Boxschluessel&) = delete;
    Boxschluessel& operator=(const Boxschluessel&) = delete;
    ~Boxschluessel();
};
// Throws std::invalid_argument when the seed is not 32 bytes.
void boxSchluesselAusSaat(std::string_view saat, Boxschluessel& paar);
// A sealed box (ephemeral X25519 key, XSalsa20-Poly1305) to a public key; 48 bytes longer than
// the plaintext. Throws std::invalid_argument for a malformed key.
Bytes versiegeln(std::string_view klartext, std::string_view oeffentlich);
// nullopt when the box is not for this key pair or was changed.
std::optional<Bytes> versiegeltOeffnen(std::string_view chiffrat, const Boxschluessel& paar);

// Wipes a secret held in memory.
void sicherLoeschen(std::string& geheim) noexcept;

}  // namespace nevlo

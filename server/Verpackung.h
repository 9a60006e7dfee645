#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "grundlagen/Json.h"
#include "grundlagen/Krypto.h"

namespace nevlo {

// Sealed records and password keys: the key scheme every stored secret of a user rests on.
//
// A sealed record is {"d": base64(tag + ciphertext), "n": base64(24-byte nonce)}, a libsodium
// secret box (XSalsa20-Poly1305) under a 32-byte key, with a fresh nonce for every sealing.
Json verpacken(std::string_view klartext, std::string_view schluessel);
// The plaintext; nullopt when a field is missing or malformed, a length is wrong or the tag does
// not verify.
std::optional<Bytes> auspacken(const Json& versiegelt, std::string_view schluessel);

constexpr std::size_t salzBytes = 16;
// Argon2id v1.3, 2 passes, 64 MiB, 32 bytes of output. At most a few derivations run at once in
// one process, so a burst of sign-ins cannot exhaust memory; the others wait their turn.
Bytes kennwortSchluessel(std::string_view kennwort, std::string_view salz);

// A bcrypt verifier in its standard text form ("$2b$…"), made with libxcrypt.
std::string bcryptVerifier(std::string_view kennwort);
// Whether the password matches a "$2b$", "$2y$" or "$2a$" verifier; compared in constant time.
bool bcryptPruefen(std::string_view kennwort, std::string_view verifier);

}  // namespace nevlo

/*
 * Seals and opens JSON records with a libsodium secret box, derives 32-byte keys from passwords
 * with Argon2id, and makes and checks bcrypt verifiers through libxcrypt's crypt_r. The output of
 * verpacken is what auspacken expects, and a key from kennwortSchluessel has the size a sealing
 * key needs. The only shared state is the semaphore, which limits concurrent Argon2id runs across
 * all threads; callers beyond the limit block until a slot frees.
 */
#include "Verpackung.h"

#include <crypt.h>
#include <sodium.h>

#include <memory>
#include <semaphore>
#include <stdexcept>

#include "grundlagen/Text.h"

namespace nevlo {

namespace {

// Each Argon2id derivation takes 64 MiB; two at a time keep both cores busy without letting a
// burst of sign-ins in the built-in server grow memory without bound.
std::counting_semaphore<2> argon2Plaetze{2};

// Cost 10 means 2^10 bcrypt rounds.
constexpr int bcryptKosten = 10;

}  // namespace

Json verpacken(std::string_view klartext, std::string_view schluessel) {
    const Geheimbox box = geheimboxVerschliessen(klartext, schluessel);
    // The keys "d" and "n" are the ones auspacken looks up.
    return {{"d", base64(box.chiffrat)}, {"n", base64(box.nonce)}};
}

std::optional<Bytes> auspacken(const Json& versiegelt, std::string_view schluessel) {
    if (!versiegelt.is_object()) return std::nullopt;
    const auto d = versiegelt.find("d");
    const auto n = versiegelt.find("n");
    // Wrong shapes give nullopt instead of letting get<std::string>() throw.
    if (d == versiegelt.end() || n == versiegelt.end() || !d->is_string() || !n->is_string()) {
        return std::nullopt;
    }
    const auto chiffrat = base64Streng(d->get<std::string>());
    const auto nonce = base64Streng(n->get<std::string>());
    if (!chiffrat || !nonce) return std::nullopt;
    return geheimboxOeffnen(*chiffrat, *nonce, schluessel);
}

Bytes kennwortSchluessel(std::string_view kennwort, std::string_view salz) {
    // crypto_pwhash_SALTBYTES is 16, the same size as salzBytes.
    if (salz.size() != crypto_pwhash_SALTBYTES)
        throw std::invalid_argument("Salz muss 16 Bytes haben");
    // The guard's destructor releases the slot on return and on throw alike, so a failed
    // derivation never keeps a slot.
    argon2Plaetze.acquire();
    struct Freigabe {
        ~Freigabe() { argon2Plaetze.release(); }
    } freigabe;
    Bytes schluessel(crypto_secretbox_KEYBYTES, '\0');
    if (crypto_pwhash(reinterpret_cast<unsigned char*>(schluessel.data()), schluessel.size(),
                      kennwort.data(), kennwort.size(),
                      reinterpret_cast<const unsigned char*>(salz.data()),
                      crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        // crypto_pwhash fails only when it cannot get the memory the limit asks for.
        throw std::runtime_error("Argon2id: zu wenig Speicher");
    }
    return schluessel;
}

std::string bcryptVerifier(std::string_view kennwort) {
    // With a null random buffer, crypt_gensalt_rn gets random salt bytes itself.
    char einstellung[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2b$", bcryptKosten, nullptr, 0, einstellung, sizeof einstellung) ==
        nullptr) {
        throw std::runtime_error("bcrypt: kein Salz");
    }
    // crypt_data is large, so it goes on the heap; a per-call buffer keeps crypt_r usable from
    // several threads.
    auto daten = std::make_unique<crypt_data>();
    // Copied because crypt_r needs a NUL-terminated string and a string_view need not be one.
    const std::string klartext(kennwort);
    const char* ergebnis = crypt_r(klartext.c_str(), einstellung, daten.get());
    if (ergebnis == nullptr || ergebnis[0] == '*')
        throw std::runtime_error("bcrypt fehlgeschlagen");
    return ergebnis;
}

bool bcryptPruefen(std::string_view kennwort, std::string_view verifier) {
    // Only bcrypt prefixes are accepted, so a verifier of any other scheme crypt_r understands
    // never matches.
    const bool istBcrypt = verifier.rfind("$2b$", 0) == 0 || verifier.rfind("$2y$", 0) == 0 ||
                           verifier.rfind("$2a$", 0) == 0;
    if (!istBcrypt) return false;
    auto daten = std::make_unique<crypt_data>();
    const std::string klartext(kennwort);
    const std::string einstellung(verifier);
    const char* ergebnis = crypt_r(klartext.c_str(), einstellung.c_str(), daten.get());
    // libxcrypt reports failure as a string beginning with "*", not as NULL.
    if (ergebnis == nullptr || ergebnis[0] == '*') return false;
    // Using the verifier as the setting reuses its salt and cost, so the result equals the
    // verifier exactly when the password is right.
    return gleichZeitkonstant(ergebnis, verifier);
}

}  // namespace nevlo

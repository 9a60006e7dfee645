/*
 * Wraps libsodium and OpenSSL for random bytes and numbers, hex coding, SHA-256 and HMAC,
 * constant-time comparison, secret-key boxes, sealed public-key boxes and wiping secrets. Byte
 * strings travel as Bytes values that each function sizes before the library writes into them.
 * sodiumBereit() runs before the random, comparison and box operations, directly or through
 * zufallsBytes().
 */
#include "grundlagen/Krypto.h"

#include "grundlagen/Text.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <stdexcept>

namespace nevlo {

namespace {

void sodiumBereit() {
    // sodium_init is thread-safe and idempotent; -1 means no usable random source.
    static const int ergebnis = sodium_init();
    if (ergebnis < 0) throw std::runtime_error("libsodium nicht verfügbar");
}

const unsigned char* alsUchar(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* alsUchar(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

}  // namespace

Bytes zufallsBytes(std::size_t anzahl) {
    sodiumBereit();
    Bytes bytes(anzahl, '\0');
    randombytes_buf(bytes.data(), anzahl);
    return bytes;
}

std::string zufallsHex(std::size_t anzahlBytes) {
    return hex(zufallsBytes(anzahlBytes));
}

int zufallsZahl(int von, int bis) {
    sodiumBereit();
    // Both bounds are inclusive: von 1 and bis 6 ask for 6 values 0..5, which are shifted to 1..6.
    // randombytes_uniform avoids modulo bias.
    return von + static_cast<int>(randombytes_uniform(static_cast<std::uint32_t>(bis - von + 1)));
}

std::string hex(std::string_view bytes) {
    static constexpr char ziffern[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char zeichen : bytes) {
        const auto byte = static_cast<unsigned char>(zeichen);
        // The high nibble comes first, in lowercase: byte 0xA7 gives "a7".
        text += ziffern[byte >> 4];
        text += ziffern[byte & 0x0f];
    }
    return text;
}

std::optional<Bytes> ausHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // hexWert gives a negative value for a non-hex character. "a7" gives 10 * 16 + 7 = 167,
        // and empty input yields empty bytes, not nullopt.
        const int hoch = hexWert(text[i]);
        const int tief = hexWert(text[i + 1]);
        if (hoch < 0 || tief < 0) return std::nullopt;
        bytes += static_cast<char>(hoch * 16 + tief);
    }
    return bytes;
}

Bytes sha256(std::string_view daten) {
    Bytes digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(alsUchar(daten), daten.size(), alsUchar(digest));
    return digest;
}

std::string sha256Hex(std::string_view daten) {
    return hex(sha256(daten));
}

Bytes hmacSha256(std::string_view schluessel, std::string_view daten) {
    Bytes digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int laenge = 0;
    // OpenSSL refuses null pointers even for empty input, which an empty string_view may carry.
    static constexpr unsigned char nichts = 0;
    const unsigned char* schluesselDaten = schluessel.empty() ? &nichts : alsUchar(schluessel);
    const unsigned char* datenDaten = daten.empty() ? &nichts : alsUchar(daten);
    if (HMAC(EVP_sha256(), schluesselDaten, static_cast<int>(schluessel.size()), datenDaten,
             daten.size(), alsUchar(digest), &laenge) == nullptr) {
        throw std::runtime_error("HMAC fehlgeschlagen");
    }
    // The digest is sized for the largest possible digest first, then cut to the length HMAC
    // reports, which is 32 bytes for SHA-256.
    digest.resize(laenge);
    return digest;
}

bool gleichZeitkonstant(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    sodiumBereit();
    // Timing depends only on the length. Equal empty inputs return before libsodium sees their
    // possibly null pointers.
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Geheimbox geheimboxVerschliessen(std::string_view klartext, std::string_view schluessel) {
    if (schluessel.size() != crypto_secretbox_KEYBYTES) {
        throw std::invalid_argument("Schlüssel muss 32 Bytes haben");
    }
    // Each call draws a fresh random nonce, which travels with the box and must be given back to
    // geheimboxOeffnen. The ciphertext is the plaintext plus MACBYTES, so 10 bytes give 26.
    Geheimbox box{Bytes(klartext.size() + crypto_secretbox_MACBYTES, '\0'),
                  zufallsBytes(crypto_secretbox_NONCEBYTES)};
    crypto_secretbox_easy(alsUchar(box.chiffrat), alsUchar(klartext), klartext.size(),
                          alsUchar(box.nonce), alsUchar(schluessel));
    return box;
}

std::optional<Bytes> geheimboxOeffnen(std::string_view chiffrat, std::string_view nonce,
                                      std::string_view schluessel) {
    // The size checks come before the subtraction below, so a short ciphertext cannot underflow
    // the plaintext length. A wrong key, a wrong nonce or an altered ciphertext fails
    // authentication and also yields nullopt.
    if (schluessel.size() != crypto_secretbox_KEYBYTES ||
        nonce.size() != crypto_secretbox_NONCEBYTES ||
        chiffrat.size() < crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    sodiumBereit();
    Bytes klartext(chiffrat.size() - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(alsUchar(klartext), alsUchar(chiffrat), chiffrat.size(),
                                   alsUchar(nonce), alsUchar(schluessel)) != 0) {
        return std::nullopt;
    }
    return klartext;
}

Boxschluessel::~Boxschluessel() {
    // Only the secret half is wiped.
    sicherLoeschen(geheim);
}

void boxSchluesselAusSaat(std::string_view saat, Boxschluessel& paar) {
    if (saat.size() != crypto_box_SEEDBYTES)
        throw std::invalid_argument("Saat muss 32 Bytes haben");
    sodiumBereit();
    paar.oeffentlich.assign(crypto_box_PUBLICKEYBYTES, '\0');
    paar.geheim.assign(crypto_box_SECRETKEYBYTES, '\0');
    // The derivation is deterministic: the same 32-byte seed always yields the same key pair.
    crypto_box_seed_keypair(alsUchar(paar.oeffentlich), alsUchar(paar.geheim), alsUchar(saat));
}

Bytes versiegeln(std::string_view klartext, std::string_view oeffentlich) {
    if (oeffentlich.size() != crypto_box_PUBLICKEYBYTES) {
        throw std::invalid_argument("öffentlicher Schlüssel muss 32 Bytes haben");
    }
    sodiumBereit();
    // The overhead holds an ephemeral public key and a tag, so anyone holding the public key can
    // seal, but only the full pair can open.
    Bytes chiffrat(klartext.size() + crypto_box_SEALBYTES, '\0');
    if (crypto_box_seal(alsUchar(chiffrat), alsUchar(klartext), klartext.size(),
                        alsUchar(oeffentlich)) != 0) {
        throw std::runtime_error("Versiegeln fehlgeschlagen");
    }
    return chiffrat;
}

std::optional<Bytes> versiegeltOeffnen(std::string_view chiffrat, const Boxschluessel& paar) {
    if (chiffrat.size() < crypto_box_SEALBYTES ||
        paar.oeffentlich.size() != crypto_box_PUBLICKEYBYTES ||
        paar.geheim.size() != crypto_box_SECRETKEYBYTES) {
        return std::nullopt;
    }
    sodiumBereit();
    Bytes klartext(chiffrat.size() - crypto_box_SEALBYTES, '\0');
    if (crypto_box_seal_open(alsUchar(klartext), alsUchar(chiffrat), chiffrat.size(),
                             alsUchar(paar.oeffentlich), alsUchar(paar.geheim)) != 0) {
        return std::nullopt;
    }
    return klartext;
}

void sicherLoeschen(std::string& geheim) noexcept {
    // The bytes are zeroed before clear(), which keeps the buffer, so the secret does not linger
    // in it.
    if (!geheim.empty()) sodium_memzero(geheim.data(), geheim.size());
    geheim.clear();
}

}  // namespace nevlo

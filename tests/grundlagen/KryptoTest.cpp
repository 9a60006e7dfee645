/*
 * Tests the crypto helpers: SHA-256 and HMAC-SHA256 against known digests, hex encoding and
 * decoding, random bytes and hex, and a comparison that looks at the full length of both inputs.
 * It also tests the secret box, which seals text with a key and a fresh nonce and opens only when
 * nothing was changed. hexBytes and testSchluessel build the fixed inputs. The box tests check
 * sizes, round trips, tamper detection and that a box sealed elsewhere with the same construction
 * opens here.
 */
#include "grundlagen/Krypto.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nevlo {
namespace {

using namespace std::literals;

// Throws on a bad table entry, so a typo fails the test loudly instead of comparing against an
// empty value.
Bytes hexBytes(std::string_view text) {
    auto bytes = ausHex(text);
    if (!bytes) throw std::invalid_argument("kein Hex in der Testtabelle");
    return *bytes;
}

// A fixed key of exactly the box key length keeps the tests repeatable.
Bytes testSchluessel() {
    return Bytes(geheimboxSchluesselBytes, '\x42');
}

TEST(Sha256, BekannteWerte) {
    const std::pair<std::string_view, std::string_view> faelle[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    // Each digest is checked both as lowercase hex and as raw bytes.
    for (const auto& [daten, erwartet] : faelle) {
        SCOPED_TRACE(std::string(daten));
        EXPECT_EQ(sha256Hex(daten), erwartet);
        EXPECT_EQ(sha256(daten), hexBytes(erwartet));
    }
    // Same check with a default-constructed view in place of an empty literal.
    EXPECT_EQ(sha256Hex(std::string_view{}), faelle[1].second);
}

TEST(HmacSha256, BekannteWerte) {
    struct Fall {
        const char* name;
        std::string schluessel;
        std::string daten;
        std::string_view erwartet;
    };
    // The rows cover a short text key, a binary key, a 131-byte key longer than the 64-byte
    // SHA-256 block, and empty inputs.
    const Fall faelle[] = {
        {"kurzer Schluessel", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"binaerer Schluessel", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Schluessel laenger als ein Block", std::string(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"leerer Schluessel und leere Daten", "", "",
         "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(hex(hmacSha256(fall.schluessel, fall.daten)), fall.erwartet);
    }
    // A default string_view has no data pointer at all.
    std::string ohneZeiger;
    EXPECT_NO_THROW(ohneZeiger = hex(hmacSha256(std::string_view{}, std::string_view{})));
    // Must match the row with empty key and empty data.
    EXPECT_EQ(ohneZeiger, faelle[3].erwartet);
}

TEST(ZufallsHex, KleinbuchstabenInDoppelterLaengeUndJedesMalAnders) {
    // Zero bytes give an empty string.
    EXPECT_EQ(zufallsHex(0), "");
    const std::string erster = zufallsHex(16);
    // Each byte becomes two lowercase hex digits, so 16 bytes give 32 characters.
    ASSERT_EQ(erster.size(), 32u);
    EXPECT_EQ(erster.find_first_not_of("0123456789abcdef"), std::string::npos) << erster;
    // Two draws of 16 random bytes should practically never match, so the test expects them to
    // differ.
    EXPECT_NE(zufallsHex(16), erster);
    EXPECT_EQ(zufallsBytes(24).size(), 24u);
}

TEST(Hex, RundlaufUndFehlerhafteEingaben) {
    std::string alle;
    for (int wert = 0; wert < 256; ++wert)
        alle += static_cast<char>(wert);
    // All 256 byte values survive encoding and decoding.
    EXPECT_EQ(ausHex(hex(alle)), alle);
    EXPECT_EQ(hex("\x00\xff\x10"sv), "00ff10");
    // Decoding accepts either letter case, while encoding writes lowercase.
    EXPECT_EQ(ausHex("00FFaB"), "\x00\xff\xab"sv);
    EXPECT_EQ(ausHex(""), "");
    // Rejected: odd length, a non-hex character in either position, a space, a 0x prefix and a
    // sign.
    for (const std::string_view falsch : {"abc"sv, "0g"sv, "g0"sv, " 0"sv, "0x"sv, "-1"sv}) {
        SCOPED_TRACE(std::string(falsch));
        EXPECT_EQ(ausHex(falsch), std::nullopt);
    }
}

TEST(GleichZeitkonstant, Faelle) {
    struct Fall {
        std::string_view a;
        std::string_view b;
        bool gleich;
    };
    const Fall faelle[] = {
        {"", "", true},
        {"geheim", "geheim", true},
        {"geheim", "geheiM", false},
        {"geheim", "gehei", false},
        {"", "x", false},
        // A comparison that stops at NUL would call these equal.
        {"ab\0c"sv, "ab\0d"sv, false},
        {"\0"sv, ""sv, false},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(hex(fall.a) + " / " + hex(fall.b));
        // Equal means the same length and the same bytes, embedded NULs included.
        EXPECT_EQ(gleichZeitkonstant(fall.a, fall.b), fall.gleich);
    }
}

TEST(Geheimbox, RundlaufMitFrischerNonce) {
    const Bytes schluessel = testSchluessel();
    for (const std::string_view klartext : {""sv, "x"sv, "Passwort mit \0 und \xff"sv}) {
        SCOPED_TRACE(hex(klartext));
        // A box holds a nonce of geheimboxNonceBytes plus the ciphertext, which is the plain text
        // plus a 16-byte tag, so "x" gives 17 bytes.
        const Geheimbox box = geheimboxVerschliessen(klartext, schluessel);
        EXPECT_EQ(box.nonce.size(), geheimboxNonceBytes);
        EXPECT_EQ(box.chiffrat.size(), klartext.size() + 16);
        EXPECT_EQ(geheimboxOeffnen(box.chiffrat, box.nonce, schluessel), klartext);
    }
    const Geheimbox erste = geheimboxVerschliessen("gleich", schluessel);
    const Geheimbox zweite = geheimboxVerschliessen("gleich", schluessel);
    // Each sealing draws a new nonce, so the same text under the same key gives a different box.
    EXPECT_NE(erste.nonce, zweite.nonce);
    EXPECT_NE(erste.chiffrat, zweite.chiffrat);
}

TEST(Geheimbox, VeraenderteOderFalscheTeileOeffnenNicht) {
    const Bytes schluessel = testSchluessel();
    const Geheimbox box = geheimboxVerschliessen("Zugangsdaten", schluessel);
    ASSERT_TRUE(geheimboxOeffnen(box.chiffrat, box.nonce, schluessel));

    // Flipping any single bit anywhere in the ciphertext, tag included, must make opening fail.
    for (std::size_t stelle = 0; stelle < box.chiffrat.size(); ++stelle) {
        Bytes gekippt = box.chiffrat;
        gekippt[stelle] ^= 0x01;
        EXPECT_EQ(geheimboxOeffnen(gekippt, box.nonce, schluessel), std::nullopt)
            << "bit flipped in byte " << stelle;
    }
    Bytes andereNonce = box.nonce;
    // Changes the last byte of the nonce; the 23-byte row below shows the nonce is 24 bytes long.
    andereNonce[23] ^= 0x80;
    Bytes andererSchluessel = schluessel;
    andererSchluessel[0] ^= 0x01;

    struct Fall {
        const char* name;
        Bytes chiffrat;
        Bytes nonce;
        Bytes schluessel;
    };
    // A wrong nonce or key, a nonce or key of the wrong length, and a ciphertext that is cut short
    // or shorter than the tag must all give no value rather than throw.
    const Fall faelle[] = {
        {"andere Nonce", box.chiffrat, andereNonce, schluessel},
        {"anderer Schluessel", box.chiffrat, box.nonce, andererSchluessel},
        {"Nonce zu kurz", box.chiffrat, box.nonce.substr(0, 23), schluessel},
        {"Nonce zu lang", box.chiffrat, box.nonce + "x", schluessel},
        {"Schluessel zu kurz", box.chiffrat, box.nonce, schluessel.substr(0, 31)},
        {"Chiffrat gekuerzt", box.chiffrat.substr(0, box.chiffrat.size() - 1), box.nonce,
         schluessel},
        {"kuerzer als die Pruefsumme", box.chiffrat.substr(0, 15), box.nonce, schluessel},
        {"leeres Chiffrat", "", box.nonce, schluessel},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(geheimboxOeffnen(fall.chiffrat, fall.nonce, fall.schluessel), std::nullopt);
    }
}

TEST(Geheimbox, SchluesselFalscherLaengeWirft) {
    // Sealing throws when the key is not exactly geheimboxSchluesselBytes long, as the 31- and
    // 33-byte keys show; a bad key length when opening only gives no value.
    EXPECT_THROW(geheimboxVerschliessen("x", Bytes(31, 'k')), std::invalid_argument);
    EXPECT_THROW(geheimboxVerschliessen("x", Bytes(33, 'k')), std::invalid_argument);
    EXPECT_THROW(geheimboxVerschliessen("x", ""), std::invalid_argument);
}

// The published NaCl secretbox example: boxes sealed by any XSalsa20-Poly1305 implementation
// (say, an older installation) must open here.
TEST(Geheimbox, OeffnetDasNaclBeispiel) {
    const Bytes schluessel =
        hexBytes("1b27556473e985d462cd51197a9a46c76009549eac6474f206c4ee0844f68389");
    const Bytes nonce = hexBytes("69696ee955b62b73cd62bda875fc73d68219e0036b7a0b37");
    const Bytes klartext = hexBytes(
        "be075fc53c81f2d5cf141316ebeb0c7b5228c52a4c62cbd44b66849b64244ffce5ecbaaf33bd751a1ac728d45e"
        "6c61296cdc3c01233561f41db66cce314adb310e3be8250c46f06dceea3a7fa1348057e2f6556ad6b1318a024a"
        "838f21af1fde048977eb48f59ffd4924ca1c60902e52f0a089bc76897040e082f937763848645e0705");
    const Bytes chiffrat = hexBytes(
        "f3ffc7703f9400e52a7dfb4b3d3305d98e993b9f48681273c29650ba32fc76ce48332ea7164d96a4476fb8c531"
        "a1186ac0dfc17c98dce87b4da7f011ec48c97271d2c20f9b928fe2270d6fb863d51738b48eeee314a7cc8ab932"
        "164548e526ae90224368517acfeabd6bb3732bc0e9da99832b61ca01b6de56244a9e88d5f9b37973f622a43d14"
        "a6599b1f654cb45a74e355a5");
    // Opening must give back the exact reference plain text.
    EXPECT_EQ(geheimboxOeffnen(chiffrat, nonce, schluessel), klartext);
}

}  // namespace
}  // namespace nevlo

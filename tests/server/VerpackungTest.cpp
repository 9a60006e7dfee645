/*
 * Tests the sealing and password helpers. verpacken seals a string with a 32-byte key into a JSON
 * record of base64 nonce "n" and base64 ciphertext "d". auspacken opens such a record and yields
 * nothing for any damaged, malformed or wrongly keyed record. bcrypt verifiers are checked against
 * python3-bcrypt, and kennwortSchluessel must derive the same 32-byte key for the same password
 * and salt.
 */
#include "Verpackung.h"

#include <gtest/gtest.h>

#include "grundlagen/Text.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

TEST(Verpackung, VersiegeltMitFrischerNonce) {
    const Bytes schluessel = zufallsBytes(32);
    const Json erste = verpacken("Mailkennwort", schluessel);
    const Json zweite = verpacken("Mailkennwort", schluessel);
    // Each call draws a fresh nonce, so the same text under the same key gives different records.
    EXPECT_NE(erste, zweite);
    EXPECT_EQ(base64Streng(erste["n"].get<std::string>())->size(), 24u);
    // "Mailkennwort" is 12 bytes, so the ciphertext is 16 + 12 = 28 bytes.
    EXPECT_EQ(base64Streng(erste["d"].get<std::string>())->size(), 16u + 12u) << "tag + text";
    EXPECT_EQ(auspacken(erste, schluessel), "Mailkennwort");
    EXPECT_EQ(auspacken(zweite, schluessel), "Mailkennwort");
}

TEST(Verpackung, KaputteRecordsOeffnenNicht) {
    const Bytes schluessel = zufallsBytes(32);
    const Json gut = verpacken("geheim", schluessel);
    Json gekippt = gut;
    std::string d = *base64Streng(gut["d"].get<std::string>());
    // Byte 20 lies inside the 28-byte ciphertext. Flipping one bit must make authentication fail.
    d[20] ^= 1;
    gekippt["d"] = base64(d);
    // The broken records are: not an object, a missing nonce, a numeric nonce, ciphertext that is
    // not base64, a 4-byte nonce, and the tampered record.
    for (const Json& kaputt : {Json(nullptr), Json::array(), Json{{"d", gut["d"]}},
                               Json{{"d", gut["d"]}, {"n", 7}}, Json{{"d", "!!"}, {"n", gut["n"]}},
                               Json{{"d", gut["d"]}, {"n", base64("kurz")}}, gekippt}) {
        SCOPED_TRACE(kaputt.dump());
        EXPECT_FALSE(auspacken(kaputt, schluessel));
    }
    EXPECT_FALSE(auspacken(gut, zufallsBytes(32))) << "wrong key";
}

TEST(Verpackung, BcryptMitUnabhaengigemOrakel) {
    const std::string verifier = bcryptVerifier("Kennwört mit Umlaut");
    // The verifier must use the "$2b$" form with cost 10.
    EXPECT_EQ(verifier.rfind("$2b$10$", 0), 0u);
    EXPECT_TRUE(bcryptPruefen("Kennwört mit Umlaut", verifier));
    EXPECT_FALSE(bcryptPruefen("Kennwort mit Umlaut", verifier));
    // A malformed verifier must yield false rather than throw.
    EXPECT_FALSE(bcryptPruefen("x", "kein verifier"));

    // python3-bcrypt checks ours; the "$2y$" form of the same hash passes ours.
    test::Prozess python({"/usr/bin/python3", "-c",
                          "import bcrypt,sys; print(bcrypt.checkpw('Kennwört mit Umlaut'.encode(), "
                          "sys.argv[1].encode()))",
                          verifier});
    EXPECT_EQ(python.restlicheAusgabe(), "True\n");
    // Only the prefix is swapped: "$2b" and "$2y" have equal length, so substr(4) keeps the cost
    // and hash unchanged.
    EXPECT_TRUE(bcryptPruefen("Kennwört mit Umlaut", "$2y$" + verifier.substr(4)));
}

TEST(Verpackung, Argon2idIstDeterministischJeSalz) {
    const Bytes salz(16, 'S');
    const Bytes schluessel = kennwortSchluessel("Kennwort123", salz);
    EXPECT_EQ(schluessel.size(), 32u);
    EXPECT_EQ(kennwortSchluessel("Kennwort123", salz), schluessel);
    EXPECT_NE(kennwortSchluessel("Kennwort124", salz), schluessel);
    // A 4-byte salt is refused with invalid_argument, while the 16-byte salt above is accepted.
    EXPECT_THROW(kennwortSchluessel("x", "kurz"), std::invalid_argument);
}

}  // namespace
}  // namespace nevlo

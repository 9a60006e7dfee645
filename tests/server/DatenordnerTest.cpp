/*
 * Tests for the data folder. They cover preparing its subfolders with owner-only rights and
 * writing a web-blocking .htaccess only when the folder lies inside the web root. They also cover
 * creating and rereading the stored 64-hex-digit secret, deriving five distinct 32-byte purpose
 * keys from it, and merging saved settings over the configuration. Each test uses its own
 * temporary folder, so the secret and the settings file start absent.
 */
#include "Datenordner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Konfiguration.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using test::TempOrdner;

// Keeps only the permission and special bits of st_mode, so a result like 0700 can be compared
// without the file-type bits.
mode_t rechteVon(const std::filesystem::path& pfad) {
    struct stat info {};
    ::stat(pfad.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(Datenordner, VorbereitenLegtOrdnerMitFehlendenElternAn) {
    TempOrdner ordner;
    const Datenordner daten(ordner / "tief" / "unten" / "daten");
    daten.vorbereiten(ordner / "web");
    // The three subfolders must exist with rights 0700 even though the parents tief and unten were
    // missing before vorbereiten ran.
    for (const char* name : {"sitzungen", "sperren", "kopplung"}) {
        EXPECT_EQ(rechteVon(daten / name), 0700u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(daten / ".htaccess")) << "outside the web folder";
}

TEST(Datenordner, ImWebordnerSperrtHtaccessDasWeb) {
    TempOrdner ordner;
    const Datenordner daten(ordner / "web" / "daten");
    daten.vorbereiten(ordner / "web");
    // Here the data folder is web/daten, inside the web root given to vorbereiten, so the blocking
    // file must appear with exactly this content.
    EXPECT_EQ(test::lies(daten / ".htaccess"), "Require all denied\n");
}

TEST(Datenordner, GeheimnisEntstehtEinmalUndBleibt) {
    TempOrdner ordner;
    const Datenordner daten(ordner.pfad());
    // The first call creates geheimnis.key; the checks expect 64 lowercase hex characters, rights
    // 0600, no line end, and the same value on the next call.
    const std::string geheimnis = daten.geheimnis();
    EXPECT_EQ(geheimnis.size(), 64u);
    EXPECT_EQ(geheimnis.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(test::lies(ordner / "geheimnis.key"), geheimnis) << "no line end";
    EXPECT_EQ(rechteVon(ordner / "geheimnis.key"), 0600u);
    EXPECT_EQ(daten.geheimnis(), geheimnis);

    // Whitespace is added around the stored value on purpose: reading must trim it and return the
    // old secret, showing the file is reread rather than recreated.
    test::schreibe(ordner / "geheimnis.key", " \n" + geheimnis + "\n");
    EXPECT_EQ(daten.geheimnis(), geheimnis) << "trimmed";

    std::filesystem::remove(ordner / "geheimnis.key");
    // After deletion a new secret is generated, so the value is not only kept in memory.
    EXPECT_NE(daten.geheimnis(), geheimnis) << "a deleted secret is made anew";
}

// Eight threads ask for the secret on an empty folder; all must get one value and exactly one file
// may remain, so no temporary candidate file may be left beside geheimnis.key.
TEST(Datenordner, GleichzeitigeErsteAnfragenTeilenEinGeheimnis) {
    TempOrdner ordner;
    const Datenordner daten(ordner.pfad());
    std::vector<std::string> gesehen(8);
    std::vector<std::thread> faeden;
    for (auto& ergebnis : gesehen) {
        faeden.emplace_back([&daten, &ergebnis] { ergebnis = daten.geheimnis(); });
    }
    for (auto& faden : faeden)
        faden.join();
    EXPECT_EQ(std::set<std::string>(gesehen.begin(), gesehen.end()).size(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ordner.pfad()), {}), 1)
        << "no candidate files left behind";
}

TEST(Datenordner, ZweckschluesselSindGetrenntUndAbgeleitet) {
    TempOrdner ordner;
    const Datenordner daten(ordner.pfad());
    const std::string geheimnis = daten.geheimnis();
    // The session key for "abc" is SHA-256 of "abc|" followed by the secret, so it changes
    // whenever the secret changes.
    EXPECT_EQ(daten.sitzungsSchluessel("abc"), sha256("abc|" + geheimnis));
    const std::set<Bytes> schluessel{daten.sitzungsSchluessel("abc"),
                                     daten.kopplungsSchluessel("abc"), daten.puzzleSchluessel(),
                                     daten.sicherungsSchluessel(), daten.mitteilungsSchluessel()};
    // A set of the five keys has size 5 only if no two purposes share a key.
    EXPECT_EQ(schluessel.size(), 5u);
    for (const Bytes& einer : schluessel)
        EXPECT_EQ(einer.size(), 32u);

    std::filesystem::remove(ordner / "geheimnis.key");
    // With the key file gone the secret is made anew, so the derived session key differs.
    EXPECT_NE(daten.sitzungsSchluessel("abc"), sha256("abc|" + geheimnis));
}

TEST(Datenordner, EinstellungenMitRegistrierungAusDerKonfiguration) {
    TempOrdner ordner;
    test::schreibe(ordner / "web" / "config.json", R"({"registrierung": false})");
    const auto konfiguration = Konfiguration::lade(ordner / "web");
    const Datenordner daten(ordner / "daten");
    std::filesystem::create_directories(daten.pfad());

    // Without a saved settings file the result is just the configured registrierung switch.
    EXPECT_EQ(daten.einstellungen(konfiguration), (Json{{"registrierung", false}}));
    daten.einstellungenSpeichern({{"antragMail", "chef@example.org"}, {"registrierung", true}});
    // Saved settings win over the configuration value, and the settings file is written with
    // rights 0600.
    EXPECT_EQ(daten.einstellungen(konfiguration)["registrierung"], true);
    EXPECT_EQ(rechteVon(daten / "einstellungen.json"), 0600u);

    test::schreibe(daten / "einstellungen.json", "{kaputt");
    // An unparsable settings file falls back to the configuration value instead of failing.
    EXPECT_EQ(daten.einstellungen(konfiguration), (Json{{"registrierung", false}}));
}

}  // namespace
}  // namespace nevlo

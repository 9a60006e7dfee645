/*
 * Tests loading config.json from a web folder. Defaults apply without a file, and a partial nested
 * block is merged with the default values key by key. Trailing slashes are stripped from the data
 * folder, while broken or non-object files throw. Writing the data folder keeps unknown keys,
 * proxy lists keep only strings, and the shipped config.json names every default key with its
 * value and a note under _hinweise.
 */
#include "Konfiguration.h"

#include <gtest/gtest.h>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using test::TempOrdner;

TEST(Konfiguration, OhneDateiGeltenDieVorgaben) {
    TempOrdner ordner;
    const auto konfiguration = Konfiguration::lade(ordner.pfad());
    // Without a datenordner entry the data folder is daten inside the loaded folder.
    EXPECT_EQ(konfiguration.datenordner(), ordner / "daten");
    EXPECT_EQ(konfiguration.zahl("sitzung_tage"), 180);
    EXPECT_EQ(konfiguration.zahl("imap_port"), 993);
    EXPECT_TRUE(konfiguration.schalter("zertifikat_pruefen"));
    EXPECT_FALSE(konfiguration.schalter("lokale_server_erlauben"));
    // absendername defaults to an empty object, and nested defaults such as the postfach sender
    // port are reached through wert.
    EXPECT_EQ(konfiguration.wert("absendername"), Json::object());
    EXPECT_EQ(konfiguration.wert("postfach")["absender"]["port"], 465);
}

TEST(Konfiguration, DatenordnerOhneSchraegstrichAmEnde) {
    struct Fall {
        std::string eintrag;
        std::string erwartet;
    };
    // Any number of trailing slashes is removed, but the root "/" stays as it is instead of
    // becoming empty.
    for (const Fall& fall : {Fall{"/srv/daten/", "/srv/daten"}, Fall{"/srv/daten//", "/srv/daten"},
                             Fall{"/srv/daten", "/srv/daten"}, Fall{"/", "/"}}) {
        SCOPED_TRACE(fall.eintrag);
        TempOrdner ordner;
        test::schreibe(ordner / "config.json", Json{{"datenordner", fall.eintrag}}.dump());
        EXPECT_EQ(Konfiguration::lade(ordner.pfad()).datenordner(), fall.erwartet);
    }
}

TEST(Konfiguration, TeilblockBehaeltDieUebrigenVorgaben) {
    TempOrdner ordner;
    test::schreibe(ordner / "config.json",
                   R"({"postfach": {"adresse": "https://mail.example.org"}, "sitzung_tage": 30})");
    const auto konfiguration = Konfiguration::lade(ordner.pfad());
    // Only postfach.adresse is set, yet the sibling absender block keeps its default sicherheit
    // "ssl", so nested objects are merged rather than replaced.
    EXPECT_EQ(konfiguration.wert("postfach")["adresse"], "https://mail.example.org");
    EXPECT_EQ(konfiguration.wert("postfach")["absender"]["sicherheit"], "ssl");
    EXPECT_EQ(konfiguration.zahl("sitzung_tage"), 30);
}

TEST(Konfiguration, KaputteDateiWirdNichtAlsLeerGelesen) {
    // Truncated JSON, an array and a bare string must all throw runtime_error instead of being
    // read as an empty configuration that would quietly use the defaults.
    for (const char* inhalt : {"{\"datenordner\": ", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(inhalt);
        TempOrdner ordner;
        test::schreibe(ordner / "config.json", inhalt);
        EXPECT_THROW(Konfiguration::lade(ordner.pfad()), std::runtime_error);
    }
}

TEST(Konfiguration, DatenordnerEintragenBehaeltUnbekannteSchluessel) {
    TempOrdner ordner;
    test::schreibe(ordner / "config.json",
                   R"({"eigener": {"tief": [1, "ü"]}, "imap_server": "mail.example.org"})");
    // This rewrites config.json; the exact comparison below checks that the nested values and the
    // non-ASCII string survive and only datenordner is added.
    Konfiguration::datenordnerEintragen(ordner.pfad(), "/srv/nevlo-daten");

    const auto roh = jsonLesen(test::lies(ordner / "config.json"));
    ASSERT_TRUE(roh);
    EXPECT_EQ(*roh, (Json{{"eigener", {{"tief", {1, "ü"}}}},
                          {"imap_server", "mail.example.org"},
                          {"datenordner", "/srv/nevlo-daten"}}));
    const auto konfiguration = Konfiguration::lade(ordner.pfad());
    EXPECT_EQ(konfiguration.datenordner(), "/srv/nevlo-daten");
    EXPECT_EQ(konfiguration.wert("eigener")["tief"][1], "ü");
}

TEST(Konfiguration, VertrauteProxysNurAlsTextliste) {
    TempOrdner ordner;
    // The number 7 is dropped and the two strings keep their order.
    test::schreibe(ordner / "config.json", R"({"vertraute_proxys": ["10.0.0.1", 7, "::1"]})");
    EXPECT_EQ(Konfiguration::lade(ordner.pfad()).vertrauteProxys(),
              (std::vector<std::string>{"10.0.0.1", "::1"}));
}

TEST(Konfiguration, LokaleServerMitSchalterOderFestemServer) {
    struct Fall {
        const char* datei;
        bool erlaubt;
    };
    // Local servers are allowed only when the switch is the boolean true or a non-empty
    // imap_server is fixed; the string "ja" and an empty server both count as not allowed.
    for (const Fall& fall :
         {Fall{"{}", false}, Fall{R"({"lokale_server_erlauben": true})", true},
          Fall{R"({"lokale_server_erlauben": "ja"})", false},
          Fall{R"({"imap_server": "mail.intern"})", true}, Fall{R"({"imap_server": ""})", false}}) {
        SCOPED_TRACE(fall.datei);
        TempOrdner ordner;
        test::schreibe(ordner / "config.json", fall.datei);
        EXPECT_EQ(Konfiguration::lade(ordner.pfad()).lokaleServerErlaubt(), fall.erlaubt);
    }
}

TEST(Konfiguration, AusgelieferteDateiNenntJedenSchluesselMitVorgabe) {
    // Reads the config.json shipped in the packed web folder, not a copy written by the test.
    const auto datei = jsonLesen(test::lies(test::gepackterWebordner() / "config.json"));
    ASSERT_TRUE(datei && datei->is_object());
    for (const auto& [schluessel, vorgabe] : Konfiguration::standardwerte().items()) {
        SCOPED_TRACE(schluessel);
        ASSERT_TRUE(datei->contains(schluessel));
        EXPECT_EQ((*datei)[schluessel], vorgabe);
        // Every default key must also be explained under _hinweise.
        EXPECT_TRUE((*datei)["_hinweise"].contains(schluessel)) << "meaning explained";
    }
}

}  // namespace
}  // namespace nevlo

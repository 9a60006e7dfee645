/*
 * Tests JSON text output, parsing and the file helpers built on the Json type. jsonText writes
 * compact text: raw UTF-8, invalid bytes replaced, and every '/' escaped. jsonLesen accepts only
 * one complete JSON text. The file readers report whether a file is missing, read or unreadable.
 * leseJsonObjektFuerAenderung gives an empty object for a missing file and throws for anything but
 * an object. schreibeJsonDatei writes jsonText output with owner-only permissions.
 */
#include "grundlagen/Json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using Zustand = JsonDatei::Zustand;

TEST(JsonText, Schreibweise) {
    struct Fall {
        const char* name;
        Json wert;
        std::string_view erwartet;
    };
    const Fall faelle[] = {
        {"Nicht-ASCII roh", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"ungueltiges Byte",
         "a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"abgeschnittene Folge am Ende", "a\xC3", "\"a\xEF\xBF\xBD\""},
        {"ungueltiges UTF-8 im Schluessel", Json{{"k\xFF", 1}}, "{\"k\xEF\xBF\xBD\":1}"},
        {"Schraegstrich", "</script>", "\"<\\/script>\""},
        {"Schraegstrich im Schluessel", Json{{"a/b", "c"}}, "{\"a\\/b\":\"c\"}"},
        {"Backslash vor Schraegstrich", "\\/", "\"\\\\\\/\""},
        {"leeres Objekt", Json::object(), "{}"},
        {"leeres Objekt verschachtelt", Json{{"x", Json::object()}}, "{\"x\":{}}"},
        {"leere Liste", Json::array(), "[]"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(jsonText(fall.wert), fall.erwartet);
    }
}

TEST(JsonText, WirdZurueckGelesenWieGeschrieben) {
    const Json wert = {{"pfad/zu", "a/b\\/c</script>"},
                       {"text",
                        "Gr\xC3\xBC\xC3\x9F"
                        "e \"zitiert\"\n"},
                       {"liste", {1, 2.5, nullptr, true, Json::object()}}};
    // Escaping must round-trip: parsing the written text gives back the original value, escaped
    // slashes included.
    EXPECT_EQ(jsonLesen(jsonText(wert)), wert);
}

TEST(JsonLesen, NimmtNurGanzeJsonTexte) {
    // Whitespace around the value, CRLF included, is accepted, and \/ reads back as a plain slash.
    EXPECT_EQ(jsonLesen(" {\"a\":[1]}\r\n"), (Json{{"a", Json::array({1})}}));
    EXPECT_EQ(jsonLesen("\"\\/\""), Json("/"));
    for (const std::string_view falsch :
         {"{} x", "{}{}", "[1,]", "", " ", "{'a':1}", "/* c */ {}", "nul", "{\"a\":1"}) {
        SCOPED_TRACE(std::string(falsch));
        EXPECT_EQ(jsonLesen(falsch), std::nullopt);
    }
}

TEST(LeseJsonDatei, UnterscheidetFehlendGelesenUnlesbar) {
    test::TempOrdner ordner;
    test::schreibe(ordner / "gut.json", R"({"a":1})");
    test::schreibe(ordner / "kaputt.json", R"({"a":)");
    test::schreibe(ordner / "leer.json", "");
    // Tests run as root, where file permissions do not stop reading; a folder fails to read.
    std::filesystem::create_directory(ordner / "ordner.json");

    struct Fall {
        const char* name;
        Zustand zustand;
    };
    // An empty file counts as unreadable, not missing; only an absent path is Fehlt.
    const Fall faelle[] = {
        {"fehlt.json", Zustand::Fehlt},     {"gut.json", Zustand::Gelesen},
        {"kaputt.json", Zustand::Unlesbar}, {"leer.json", Zustand::Unlesbar},
        {"ordner.json", Zustand::Unlesbar},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(leseJsonDatei(ordner / fall.name).zustand, fall.zustand);
    }
    EXPECT_EQ(leseJsonDatei(ordner / "gut.json").wert, (Json{{"a", 1}}));
    // A missing parent folder is also reported as missing.
    EXPECT_EQ(leseJsonDatei(ordner / "fehlt" / "tief.json").zustand, Zustand::Fehlt);
}

TEST(LeseJsonObjektFuerAenderung, NurObjekteOderNichts) {
    test::TempOrdner ordner;
    test::schreibe(ordner / "objekt.json", R"({"a":{"b":2}})");
    test::schreibe(ordner / "liste.json", "[1,2]");
    test::schreibe(ordner / "null.json", "null");
    test::schreibe(ordner / "text.json", "\"x\"");
    test::schreibe(ordner / "kaputt.json", "{");
    std::filesystem::create_directory(ordner / "ordner.json");

    // A missing file starts an edit from an empty object.
    const Json fehlend = leseJsonObjektFuerAenderung(ordner / "fehlt.json");
    EXPECT_TRUE(fehlend.is_object());
    EXPECT_TRUE(fehlend.empty());
    EXPECT_EQ(leseJsonObjektFuerAenderung(ordner / "objekt.json"), (Json{{"a", {{"b", 2}}}}));
    for (const char* name :
         {"liste.json", "null.json", "text.json", "kaputt.json", "ordner.json"}) {
        SCOPED_TRACE(name);
        // Throwing keeps a caller from writing a fresh object over a non-object or unreadable file
        // and losing its content.
        EXPECT_THROW(leseJsonObjektFuerAenderung(ordner / name), std::runtime_error);
    }
}

TEST(SchreibeJsonDatei, SchreibtJsonTextMitRechten0600) {
    test::TempOrdner ordner;
    const auto datei = ordner / "x.json";
    // The slashes in the URL get escaped, so the file must match jsonText byte for byte rather
    // than some other JSON spelling.
    const Json wert = {{"url", "https://a/b"}, {"leer", Json::object()}};
    schreibeJsonDatei(datei, wert);
    EXPECT_EQ(test::lies(datei), jsonText(wert));
    // Owner read and write only, that is 0600.
    EXPECT_EQ(std::filesystem::status(datei).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(leseJsonDatei(datei).wert, wert);
}

}  // namespace
}  // namespace nevlo

// The program as a CGI process, as a web server starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using test::TempOrdner;
using testing::HasSubstr;

// Copies the program into the test web folder as api/index.cgi; copy_file throws if that file
// already exists, so each folder is used once.
std::filesystem::path installiere(const TempOrdner& ordner, const std::string& programm) {
    const auto web = test::testWebordner(ordner);
    std::filesystem::copy_file(programm, web / "api" / "index.cgi");
    return web;
}

// Minimal CGI environment for a POST; CONTENT_LENGTH equals the body size, so the program reads
// exactly the body it is given on stdin.
std::map<std::string, std::string> cgiUmgebung(const std::string& koerper) {
    return {
        {"GATEWAY_INTERFACE", "CGI/1.1"},     {"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "application/json"}, {"CONTENT_LENGTH", std::to_string(koerper.size())},
        {"HTTP_X_NEVLO_MAIL", "1"},           {"REMOTE_ADDR", "127.0.0.1"}};
}

// One request gives one reply: a CRLF status line, headers, a blank line, then the JSON. The
// sessions folder is created along the way.
TEST(CgiProzess, BeantwortetGenauEineAnfrage) {
    TempOrdner ordner;
    const auto web = installiere(ordner, test::testprogramm());
    const std::string koerper = R"({"aktion":"testText"})";
    test::Prozess cgi({(web / "api" / "index.cgi").string()}, cgiUmgebung(koerper), koerper);
    const std::string ausgabe = cgi.restlicheAusgabe();
    EXPECT_EQ(cgi.warte(), 0);
    EXPECT_THAT(ausgabe, testing::StartsWith("Status: 200 OK\r\n"));
    EXPECT_THAT(ausgabe, HasSubstr("Cache-Control: no-store\r\n"));
    EXPECT_THAT(ausgabe, HasSubstr("\r\n\r\n{\"leer\":{},\"ok\":true,"));
    EXPECT_TRUE(std::filesystem::is_directory(ordner / "daten" / "sitzungen"));
}

TEST(CgiProzess, NacharbeitNachGeschlossenerAusgabe) {
    // The output ends (every writer closed it) while the follow-up work still waits for the file
    // that the test writes only afterwards. Like Apache, the test then signals the program at
    // once: the work must already run apart from it.
    TempOrdner ordner;
    const auto web = installiere(ordner, test::testprogramm());
    const std::string koerper = R"({"aktion":"testNacharbeit"})";
    test::Prozess cgi({(web / "api" / "index.cgi").string()}, cgiUmgebung(koerper), koerper);
    const std::string ausgabe = cgi.restlicheAusgabe();
    cgi.signal(SIGTERM);
    cgi.warte();
    EXPECT_THAT(ausgabe, HasSubstr("\r\n\r\n{\"ok\":true}"));
    // "fertig" is missing right after the signal and appears only after "weiter" is written, which
    // shows the work outlived the SIGTERM.
    EXPECT_FALSE(std::filesystem::exists(ordner / "daten" / "fertig"));
    test::schreibe(ordner / "daten" / "weiter", "");
    EXPECT_TRUE(test::warteAufDatei(ordner / "daten" / "fertig"));
}

// 41943041 is one byte over 41943040 (40 × 1024 × 1024). The program must answer 413 and exit 0
// even though stdin is empty.
TEST(CgiProzess, ZuGrosseAnfrageWirdNichtGelesen) {
    TempOrdner ordner;
    const auto web = installiere(ordner, test::echtesProgramm());
    auto umgebung = cgiUmgebung("");
    umgebung["CONTENT_LENGTH"] = "41943041";
    test::Prozess cgi({(web / "api" / "index.cgi").string()}, umgebung, std::string());
    const std::string ausgabe = cgi.restlicheAusgabe();
    EXPECT_EQ(cgi.warte(), 0);
    EXPECT_THAT(ausgabe, testing::StartsWith("Status: 413 "));
    EXPECT_THAT(ausgabe, HasSubstr(R"("ok":false)"));
}

// One command-line mode; "DATEN" in ausgabe is replaced by the temp data folder path before the
// comparison.
struct Aufruf {
    const char* name;
    std::vector<std::string> argumente;
    std::string ausgabe;  // "*" for anything non-empty
};
void PrintTo(const Aufruf& fall, std::ostream* aus) {
    *aus << fall.name;
}

class Kommandozeile : public testing::TestWithParam<Aufruf> {};

// Runs the program without a CGI environment, with only the mode arguments. Every mode, including
// unknown ones and no argument at all, must exit with 0.
TEST_P(Kommandozeile, EndetMitNull) {
    TempOrdner ordner;
    const auto web = installiere(ordner, test::echtesProgramm());
    std::vector<std::string> argumente{(web / "api" / "index.cgi").string()};
    argumente.insert(argumente.end(), GetParam().argumente.begin(), GetParam().argumente.end());
    test::Prozess programm(argumente);
    const std::string ausgabe = programm.restlicheAusgabe();
    EXPECT_EQ(programm.warte(), 0);
    const std::string erwartet =
        GetParam().ausgabe == "DATEN" ? (ordner / "daten").string() + "\n" : GetParam().ausgabe;
    if (erwartet == "*") {
        EXPECT_FALSE(ausgabe.empty());
    } else {
        EXPECT_EQ(ausgabe, erwartet);
    }
}

// The test names come from Aufruf::name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Modi, Kommandozeile,
                         testing::Values(Aufruf{"Datenordner", {"datenordner"}, "DATEN"},
                                         Aufruf{"Sicherung", {"sicherung"}, ""},
                                         Aufruf{"Mitteilungen", {"mitteilungen"}, ""},
                                         Aufruf{"OhneArgument", {}, ""},
                                         Aufruf{"Unbekannt", {"irgendwas", "JA"}, ""},
                                         Aufruf{"Version", {"version"}, "1.4.2\n"},
                                         Aufruf{"Hilfe", {"--help"}, "*"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KommandozeileStart, LegtDieOrdnerDesDatenordnersAn) {
    TempOrdner ordner;
    const auto web = installiere(ordner, test::echtesProgramm());
    // The "mitteilungen" mode alone is enough to create the kopplung folder.
    test::Prozess programm({(web / "api" / "index.cgi").string(), "mitteilungen"});
    EXPECT_EQ(programm.warte(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(ordner / "daten" / "kopplung"));
}

TEST(KommandozeileStart, ProgrammTraegtSeineVersionsmarke) {
    // Reads the binary as bytes and looks for the embedded version marker.
    const std::string programm = test::lies(test::echtesProgramm());
    EXPECT_THAT(programm, HasSubstr("NEVLO_MAIL_VERSION=1.4.2"));
}

}  // namespace
}  // namespace nevlo

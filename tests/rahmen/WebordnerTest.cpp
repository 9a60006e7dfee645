/*
 * Drives Webordner::liefere directly, without HTTP, over a table of request paths. Each case
 * builds a fresh test web folder with a secret key under daten, a nested config.json, a file
 * outside the folder, symlinks pointing outside (to that file and to /etc) and one pointing
 * inside. It then checks the status, the Content-Type where one is given, the exact Cache-Control,
 * and the nosniff and no-referrer headers. For any non-200 answer, the body must contain neither
 * the secret text nor passwd contents. Two separate tests cover the 304 answer to
 * If-Modified-Since and the Location header of a folder redirect.
 */
#include "rahmen/Webordner.h"

#include <gtest/gtest.h>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using test::TempOrdner;

// The name also becomes the gtest parameter name through the lambda at the end of the
// instantiation, so it must be unique and made only of letters, digits or underscores.
struct Pfadfall {
    const char* name;
    std::string pfad;
    int status;
    std::string typ;           // expected Content-Type, "" to skip
    std::string cacheControl;  // expected Cache-Control ("" for none)
};
// Prints just the case name in failure messages instead of a byte dump of the struct.
void PrintTo(const Pfadfall& fall, std::ostream* aus) {
    *aus << fall.name;
}

class WebordnerFaelle : public testing::TestWithParam<Pfadfall> {};

TEST_P(WebordnerFaelle, LiefertNachDenRegelnDesWebordners) {
    const Pfadfall& fall = GetParam();
    TempOrdner ordner;
    const auto web = test::testWebordner(ordner);
    test::schreibe(web / "daten" / "geheimnis.key", "geheim");
    test::schreibe(web / "unter" / "config.json", "{}");
    test::schreibe(ordner / "draussen.txt", "draußen");
    std::filesystem::create_directory_symlink("/etc", web / "etc");
    std::filesystem::create_symlink(ordner / "draussen.txt", web / "draussen.txt");
    std::filesystem::create_symlink(web / "css" / "app.css", web / "verweis.css");
    // The data folder passed here lies inside the web root, which is what the Datenordner case
    // relies on for its 403.
    const Webordner webordner(web, web / "daten");

    Anfrage anfrage;
    anfrage.pfad = fall.pfad;
    const Antwort antwort = webordner.liefere(anfrage);

    EXPECT_EQ(antwort.status, fall.status);
    if (!fall.typ.empty()) {
        EXPECT_EQ(antwort.kopf("Content-Type"), fall.typ);
    }
    // Compared even when the expected value is empty, so a "" row requires the answer to yield an
    // empty Cache-Control.
    EXPECT_EQ(antwort.kopf("Cache-Control"), fall.cacheControl);
    EXPECT_EQ(antwort.kopf("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(antwort.kopf("Referrer-Policy"), "no-referrer");
    if (fall.status != 200) {
        EXPECT_EQ(antwort.koerper.find("geheim"), std::string::npos);
        EXPECT_EQ(antwort.koerper.find("root:"), std::string::npos);
    }
}

// Symlinks that stay inside the folder are served, while those leading outside give 404. Dot
// segments that leave the root, or that land on config.json, give 403. "/css" redirects with 301,
// and "/css/" is 403 because there is no folder listing. The null-byte path is built with an
// explicit length of 16, so the \0 stays in the string instead of ending it.
INSTANTIATE_TEST_SUITE_P(
    Pfade, WebordnerFaelle,
    testing::Values(
        Pfadfall{"Startseite", "/", 200, "text/html; charset=utf-8", "no-cache"},
        Pfadfall{"IndexHtml", "/index.html", 200, "text/html; charset=utf-8", "no-cache"},
        Pfadfall{"InstallHtml", "/install.html", 200, "text/html; charset=utf-8", "no-cache"},
        Pfadfall{"ServiceWorker", "/sw.js", 200, "text/javascript; charset=utf-8", "no-cache"},
        Pfadfall{"Manifest", "/manifest.webmanifest", 200, "application/manifest+json", ""},
        Pfadfall{"Stil", "/css/app.css", 200, "text/css; charset=utf-8", ""},
        Pfadfall{"DoppelteSchraegstriche", "//css//app.css", 200, "", ""},
        Pfadfall{"VerweisImOrdner", "/verweis.css", 200, "text/css; charset=utf-8", ""},
        Pfadfall{"Konfiguration", "/config.json", 403, "", ""},
        Pfadfall{"KonfigurationTiefer", "/unter/config.json", 403, "", ""},
        Pfadfall{"Punktdatei", "/.htaccess", 403, "", ""},
        Pfadfall{"PunktdateiInApi", "/api/.htaccess", 403, "", ""},
        Pfadfall{"AndereDateiInApi", "/api/index.cgi.bak", 403, "", ""},
        Pfadfall{"Datenordner", "/daten/geheimnis.key", 403, "", ""},
        Pfadfall{"Zurueck", "/../draussen.txt", 403, "", ""},
        Pfadfall{"ZurueckInDerMitte", "/css/../../draussen.txt", 403, "", ""},
        Pfadfall{"ZurueckZurKonfiguration", "/css/../config.json", 403, "", ""},
        Pfadfall{"VerweisNachAussen", "/draussen.txt", 404, "", ""},
        Pfadfall{"OrdnerverweisNachAussen", "/etc/passwd", 404, "", ""},
        Pfadfall{"Fehlt", "/fehlt.html", 404, "", ""},
        Pfadfall{"OrdnerOhneSchraegstrich", "/css", 301, "", ""},
        Pfadfall{"KeineOrdnerliste", "/css/", 403, "", ""},
        Pfadfall{"Nullbyte", std::string("/index.html\0.css", 16), 403, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The first answer's Last-Modified value is sent back as If-Modified-Since; the unchanged file
// must then give 304 with an empty body.
TEST(Webordner, UnveraenderteDateiAntwortet304) {
    TempOrdner ordner;
    const auto web = test::testWebordner(ordner);
    const Webordner webordner(web, ordner / "daten");
    Anfrage anfrage;
    anfrage.pfad = "/css/app.css";
    const Antwort erste = webordner.liefere(anfrage);
    anfrage.kopfzeilen.emplace("If-Modified-Since", erste.kopf("Last-Modified"));
    const Antwort zweite = webordner.liefere(anfrage);
    EXPECT_EQ(zweite.status, 304);
    EXPECT_EQ(zweite.koerper, "");
}

// A folder path without a trailing slash redirects to the same path with the slash added.
TEST(Webordner, Weiterleitung) {
    TempOrdner ordner;
    const Webordner webordner(test::testWebordner(ordner), ordner / "daten");
    Anfrage anfrage;
    anfrage.pfad = "/css";
    EXPECT_EQ(webordner.liefere(anfrage).kopf("Location"), "/css/");
}

}  // namespace
}  // namespace nevlo

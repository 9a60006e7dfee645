// The packed web folder behind a real Apache 2.4 with mod_cgi, started by tests/dienste/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using testing::HasSubstr;

// API posts need this header; the test below shows that a post without it gets 403.
const httplib::Headers mitKopf{{"X-Nevlo-Mail", "1"}};

// An unset variable and an empty one both give an empty string.
std::string umgebung(const char* name) {
    const char* wert = std::getenv(name);
    return wert == nullptr ? std::string() : std::string(wert);
}

class Apache : public testing::Test {
protected:
    // Skips only when NEVLO_TEST_OHNE_DIENSTE is "1"; in every other case a missing URL fails the
    // test, so a service that was never started is not passed over unnoticed.
    void SetUp() override {
        if (url_.empty()) {
            if (umgebung("NEVLO_TEST_OHNE_DIENSTE") == "1") GTEST_SKIP() << "ohne Dienste";
            FAIL() << "NEVLO_TEST_APACHE_URL fehlt: tests/dienste/dienste.sh start läuft nicht";
        }
        // Gives the CGI process up to 30 seconds to answer.
        klient_.set_read_timeout(30);
    }

    std::string url_ = umgebung("NEVLO_TEST_APACHE_URL");
    // The client is built before SetUp runs, so without a URL it gets a fixed local address
    // instead of an empty one.
    httplib::Client klient_{url_.empty() ? "http://127.0.0.1:1" : url_};
};

// Without a session the action is refused with 401, and the JSON envelope and security headers
// still arrive through CGI.
TEST_F(Apache, EndpunktAntwortetAlsCgi) {
    const auto antwort =
        klient_.Post("/api/", mitKopf, R"({"aktion":"geraete"})", "application/json");
    ASSERT_TRUE(antwort);
    EXPECT_EQ(antwort->status, 401);
    EXPECT_EQ(antwort->body, R"({"fehler":"Nicht angemeldet","ok":false})");
    EXPECT_EQ(antwort->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(antwort->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(antwort->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(antwort->get_header_value("Referrer-Policy"), "no-referrer");
    // Exactly one Referrer-Policy header is expected, not two copies.
    EXPECT_EQ(antwort->get_header_value_count("Referrer-Policy"), 1u);

    const auto ohneKopf = klient_.Post("/api/", R"({"aktion":"info"})", "application/json");
    // Without X-Nevlo-Mail the request is refused with 403, and a GET for a non-listed action gets
    // 405.
    EXPECT_EQ(ohneKopf->status, 403);
    EXPECT_EQ(klient_.Get("/api/?aktion=info")->status, 405);
    EXPECT_TRUE(std::filesystem::is_directory(umgebung("NEVLO_TEST_APACHE_DATEN") + "/sitzungen"));
}

TEST_F(Apache, RegelnDesWebordners) {
    struct Fall {
        const char* pfad;
        int status;
        const char* kopf;
        const char* wert;
    };
    // Hidden files and config.json are forbidden, and every answer, 403 included, still carries
    // Referrer-Policy.
    for (const Fall& fall :
         {Fall{"/config.json", 403, nullptr, nullptr}, Fall{"/.htaccess", 403, nullptr, nullptr},
          Fall{"/api/.htaccess", 403, nullptr, nullptr},
          Fall{"/", 200, "Cache-Control", "no-cache"},
          Fall{"/index.html", 200, "X-Content-Type-Options", "nosniff"}}) {
        SCOPED_TRACE(fall.pfad);
        const auto antwort = klient_.Get(fall.pfad);
        ASSERT_TRUE(antwort);
        EXPECT_EQ(antwort->status, fall.status);
        EXPECT_EQ(antwort->get_header_value("Referrer-Policy"), "no-referrer");
        if (fall.kopf != nullptr) {
            EXPECT_EQ(antwort->get_header_value(fall.kopf), fall.wert);
        }
    }
}

TEST_F(Apache, KeineOrdnerliste) {
    const auto antwort = klient_.Get("/css/");
    ASSERT_TRUE(antwort);
    // Any status of 400 or above passes; what matters is that the body does not reveal file names.
    EXPECT_GE(antwort->status, 400);
    EXPECT_THAT(antwort->body, testing::Not(HasSubstr("app.css")));
}

TEST_F(Apache, ManifestTyp) {
    const auto antwort = klient_.Get("/manifest.webmanifest");
    ASSERT_TRUE(antwort);
    EXPECT_EQ(antwort->status, 200);
    EXPECT_EQ(antwort->get_header_value("Content-Type"), "application/manifest+json");
}

TEST_F(Apache, NacharbeitHaeltDieAntwortNichtAuf) {
    const std::filesystem::path daten = umgebung("NEVLO_TEST_APACHE_TESTDATEN");
    // Old marker files are removed first so that files from an earlier run cannot make the test
    // pass.
    std::filesystem::remove(daten / "weiter");
    std::filesystem::remove(daten / "fertig");
    const auto antwort = klient_.Post("/testprogramm/api/", mitKopf,
                                      R"({"aktion":"testNacharbeit"})", "application/json");
    ASSERT_TRUE(antwort);
    EXPECT_EQ(antwort->body, R"({"ok":true})");
    // The response has arrived while the follow-up work is still waiting for "weiter"; writing
    // that file lets the work create "fertig".
    EXPECT_FALSE(std::filesystem::exists(daten / "fertig"));
    test::schreibe(daten / "weiter", "");
    EXPECT_TRUE(test::warteAufDatei(daten / "fertig"));
}

TEST_F(Apache, UnerwarteterFehlerOhneUmschlag) {
    const auto antwort = klient_.Post("/testprogramm/api/", mitKopf, R"({"aktion":"testFehler"})",
                                      "application/json");
    ASSERT_TRUE(antwort);
    EXPECT_EQ(antwort->status, 500);
    // The 500 body must not contain any text from the thrown exception.
    EXPECT_THAT(antwort->body, testing::Not(HasSubstr("geheimes")));
}

}  // namespace
}  // namespace nevlo

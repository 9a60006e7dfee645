// A browser's session over real HTTP: against the built-in server and through Apache with CGI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <memory>

#include "grundlagen/Json.h"
#include "grundlagen/Krypto.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using testing::HasSubstr;

// Gives an empty string for an unset variable, so callers can test with `empty()`.
std::string umgebung(const char* name) {
    const char* wert = std::getenv(name);
    return wert == nullptr ? std::string() : wert;
}

// One server under test: its address, its clock file and its configuration file.
struct Ziel {
    std::string basis;
    std::filesystem::path uhr;
    std::filesystem::path konfiguration;
};

// Runs every test twice, named by the parameter: once against a built-in server started per test,
// and once against an Apache instance set up from outside.
class SitzungHttp : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The clock file exists with 0 before the server starts. Its path goes to the server
        // through NEVLO_MAIL_UHR_DATEI.
        if (std::string(GetParam()) == "serve") {
            test::schreibe(ordner_ / "uhr", "0");
            web_ = test::testWebordner(ordner_);
            server_ = std::make_unique<test::LaufenderServer>(
                web_, test::echtesProgramm(), std::vector<std::string>{},
                std::map<std::string, std::string>{
                    {"NEVLO_MAIL_UHR_DATEI", (ordner_ / "uhr").string()}});
            ziel_ = {server_->basis(), ordner_ / "uhr", web_ / "config.json"};
        } else {
            const std::string url = umgebung("NEVLO_TEST_APACHE_URL");
            // A missing Apache URL skips the test only when NEVLO_TEST_OHNE_DIENSTE is 1;
            // otherwise it is a failure.
            if (url.empty()) {
                if (umgebung("NEVLO_TEST_OHNE_DIENSTE") == "1") GTEST_SKIP() << "ohne Dienste";
                FAIL() << "tests/dienste/dienste.sh start läuft nicht";
            }
            // The config is found beside the data folder's parent: with data in `/srv/t/daten` it
            // is `/srv/t/web/config.json`.
            const std::filesystem::path daten = umgebung("NEVLO_TEST_APACHE_DATEN");
            ziel_ = {url, umgebung("NEVLO_TEST_UHR_DATEI"),
                     daten.parent_path() / "web" / "config.json"};
        }
        // Saves the config text so TearDown can put it back after a test such as
        // AbmeldungNachLeerlauf rewrites it.
        gesichert_ = test::lies(ziel_.konfiguration);
    }

    // Sets the clock back to 0 and restores the config. This matters most for Apache, whose files
    // outlive the test. An empty saved text is not written back.
    void TearDown() override {
        if (!ziel_.uhr.empty()) test::schreibe(ziel_.uhr, "0");
        if (!gesichert_.empty()) test::schreibe(ziel_.konfiguration, gesichert_);
        if (server_) server_->beende();
    }

    // Uses a new client for each request with a 30-second read timeout, and always posts JSON to
    // `/api/` with the X-Nevlo-Mail header.
    httplib::Result sende(const Json& eingabe, const std::string& cookie = "",
                          httplib::Headers kopf = {}) {
        httplib::Client klient(ziel_.basis);
        klient.set_read_timeout(30);
        kopf.emplace("X-Nevlo-Mail", "1");
        if (!cookie.empty()) kopf.emplace("Cookie", cookie);
        return klient.Post("/api/", kopf, eingabe.dump(), "application/json");
    }

    // Keeps the `name=value` part before the first `;`, as the in-process tests do.
    static std::string cookieVon(const httplib::Result& antwort) {
        const std::string gesetzt = antwort->get_header_value("Set-Cookie");
        return gesetzt.substr(0, gesetzt.find(';'));
    }

    // Moves the server's clock by writing the seconds to the clock file; the tests count from 0.
    void stelleUhr(std::int64_t sekunden) { test::schreibe(ziel_.uhr, std::to_string(sekunden)); }

    test::TempOrdner ordner_;
    std::filesystem::path web_;
    std::unique_ptr<test::LaufenderServer> server_;
    Ziel ziel_;
    std::string gesichert_;
    // A random suffix keeps names from clashing with users left in the Apache data folder by
    // earlier runs.
    std::string name_ = "nutzer" + zufallsHex(4);
};

TEST_P(SitzungHttp, CookieErneuerungWechselUndAbmeldung) {
    const auto registriert =
        sende({{"aktion", "registrieren"}, {"name", name_}, {"kennwort", "kennwort1"}});
    ASSERT_TRUE(registriert);
    ASSERT_EQ(registriert->status, 200) << registriert->body;
    const std::string gesetzt = registriert->get_header_value("Set-Cookie");
    // Max-Age 15552000 is 180 days at 86400 seconds a day. The token is 64 hex digits.
    EXPECT_THAT(gesetzt, testing::MatchesRegex("nevlomail=[0-9a-f]{64}; Expires=[^;]+ GMT; "
                                               "Max-Age=15552000; Path=/; HttpOnly; "
                                               "SameSite=Strict"));
    const std::string cookie = cookieVon(registriert);
    const std::string id = jsonLesen(registriert->body).value()["benutzer"]["id"];

    const auto gleich = sende({{"aktion", "info"}}, cookie);
    EXPECT_EQ(gleich->get_header_value("Set-Cookie"), "") << "no renewal within the hour";

    // 3601 seconds is just past the hour, so `info` must resend the cookie with the same token and
    // a new expiry.
    stelleUhr(3601);
    const auto erneuert = sende({{"aktion", "info"}}, cookie);
    EXPECT_EQ(jsonLesen(erneuert->body).value()["angemeldet"], true);
    EXPECT_EQ(cookieVon(erneuert), cookie) << "same token, new expiry";

    const auto wechsel =
        sende({{"aktion", "kennwortAendern"}}, cookie, {{"X-Nevlo-Benutzer", "0000000000000000"}});
    EXPECT_EQ(wechsel->status, 409);
    EXPECT_THAT(wechsel->body, HasSubstr(R"("wechsel":true)"));
    // With the header matching the session's own id, the request gets past the session check and
    // fails only on the wrong old password.
    const auto passend = sende({{"aktion", "kennwortAendern"}, {"alt", "x"}, {"neu", "kennwort9"}},
                               cookie, {{"X-Nevlo-Benutzer", id}});
    EXPECT_EQ(passend->status, 400) << "past the session check, wrong old password";

    const auto ab = sende({{"aktion", "abmelden"}}, cookie);
    // Sign-out clears the cookie value and still sends an Expires attribute.
    EXPECT_THAT(ab->get_header_value("Set-Cookie"), testing::StartsWith("nevlomail=; Expires="));
    EXPECT_EQ(sende({{"aktion", "kennwortAendern"}}, cookie)->status, 401);
}

TEST_P(SitzungHttp, AbmeldungNachLeerlauf) {
    auto konfiguration = jsonLesen(gesichert_).value();
    // An idle limit of 30 minutes is written into the config before the user registers.
    konfiguration["abmelden_nach_minuten"] = 30;
    test::schreibe(ziel_.konfiguration, konfiguration.dump());
    const auto registriert =
        sende({{"aktion", "registrieren"}, {"name", name_}, {"kennwort", "kennwort1"}});
    ASSERT_EQ(registriert->status, 200) << registriert->body;
    const std::string cookie = cookieVon(registriert);

    stelleUhr(29 * 60);
    // At 29 minutes the session is still valid. The 400 comes from the missing password fields,
    // not from the session.
    EXPECT_EQ(sende({{"aktion", "kennwortAendern"}}, cookie)->status, 400) << "still signed in";
    // This request comes 31 minutes after the one at 29 minutes, which is past the 30-minute
    // limit, so the session has ended.
    stelleUhr(29 * 60 + 31 * 60);
    EXPECT_EQ(sende({{"aktion", "kennwortAendern"}}, cookie)->status, 401);
}

// The lambda names each instance after its parameter, `serve` or `apache`.
INSTANTIATE_TEST_SUITE_P(Tueren, SitzungHttp, testing::Values("serve", "apache"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace nevlo

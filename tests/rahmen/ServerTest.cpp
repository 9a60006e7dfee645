// The built-in server as a separate process, over real HTTP on a free loopback port.
#include "rahmen/Server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using test::TempOrdner;
using testing::HasSubstr;

// Header that the server requires on API posts; the second request in the first test leaves it out
// and is refused.
const httplib::Headers mitKopf{{"X-Nevlo-Mail", "1"}};

// Members are initialised in declaration order, so the temporary folder exists before the web
// folder is built in it, and the server runs on that folder before the client asks for its port;
// reordering the fields would hand an unbuilt value to the next one.
class Server : public testing::Test {
protected:
    TempOrdner ordner_;
    std::filesystem::path web_ = test::testWebordner(ordner_);
    test::LaufenderServer server_{web_};
    httplib::Client klient_{"127.0.0.1", server_.port()};
};

// API answers must carry no-store while pages carry no-cache, and both kinds carry the nosniff and
// no-referrer headers.
TEST_F(Server, ApiUndStatischeDateienMitIhrenKopfzeilen) {
    const auto api = klient_.Post("/api/", mitKopf, R"({"aktion":"testText"})", "application/json");
    ASSERT_TRUE(api);
    EXPECT_EQ(api->status, 200);
    EXPECT_EQ(api->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(api->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(api->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(api->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_THAT(api->body, HasSubstr("gr\xc3\xbc\xc3\x9f \xef\xbf\xbd\\/x"));

    // The same valid body without X-Nevlo-Mail gets 403, so the header alone decides acceptance
    // here.
    const auto ohneKopf = klient_.Post("/api/", R"({"aktion":"testText"})", "application/json");
    EXPECT_EQ(ohneKopf->status, 403);

    const auto seite = klient_.Get("/");
    EXPECT_EQ(seite->status, 200);
    EXPECT_EQ(seite->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(seite->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(klient_.Get("/manifest.webmanifest")->get_header_value("Content-Type"),
              "application/manifest+json");
    // Configuration and dot files that exist in the web folder are refused with 403 instead of
    // being served, and a POST to a static page gets 405.
    EXPECT_EQ(klient_.Get("/config.json")->status, 403);
    EXPECT_EQ(klient_.Get("/api/.htaccess")->status, 403);
    EXPECT_EQ(klient_.Post("/index.html", mitKopf, "{}", "application/json")->status, 405);
}

// The symlink makes /etc reachable through the web folder. Each path tries a different way out:
// literal dot segments, percent-encoded dots and slashes in lower and upper case, encoded slashes
// after a real folder, and the symlink itself.
TEST_F(Server, KeinWegAusDemWebordner) {
    std::filesystem::create_directory_symlink("/etc", web_ / "etc");
    for (const char* pfad : {"/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                             "/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", "/css/..%2f..%2f..%2fetc/passwd",
                             "/etc/passwd", "/%2fetc/passwd"}) {
        SCOPED_TRACE(pfad);
        // The request line is assembled by hand so that the path goes out exactly as written, dot
        // segments and percent escapes included.
        const std::string antwort = test::rohAnfrage(
            server_.port(),
            std::string("GET ") + pfad + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // Only the first status digit is checked, so 400, 403 and 404 all pass, provided no passwd
        // contents come back.
        EXPECT_THAT(antwort, testing::StartsWith("HTTP/1.1 4"));
        EXPECT_THAT(antwort, testing::Not(HasSubstr("root:")));
    }
}

TEST_F(Server, GrosseAnfragen) {
    // Form-encoded bodies above 8 KiB must reach the frame (the HTTP library refuses them in its
    // buffered path).
    const std::string formular = "aktion=testText&x=" + std::string(20000, 'a');
    const auto form = klient_.Post("/api/", mitKopf, formular, "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200);

    // One byte over maxAnfrageBytes must give 413 with a JSON error body that is still marked
    // no-store.
    const std::string gross(maxAnfrageBytes + 1, ' ');
    const auto zuGross = klient_.Post("/api/", mitKopf, gross, "application/json");
    ASSERT_TRUE(zuGross);
    EXPECT_EQ(zuGross->status, 413);
    EXPECT_THAT(zuGross->body, HasSubstr(R"("ok":false)"));
    EXPECT_EQ(zuGross->get_header_value("Cache-Control"), "no-store");

    // The JSON wrapper adds 28 characters to the maxAnfrageBytes - 40 filler bytes, so the body is
    // maxAnfrageBytes - 12 long, which the next line checks stays within the limit.
    const std::string geradeNoch =
        R"({"aktion":"testText","x":")" + std::string(maxAnfrageBytes - 40, 'a') + "\"}";
    ASSERT_LE(geradeNoch.size(), maxAnfrageBytes);
    // A separate client, so that the long read timeout applies only to this large request.
    httplib::Client neu("127.0.0.1", server_.port());
    neu.set_read_timeout(120);  // a 40 MB JSON text takes a while in a sanitizer build
    const auto erlaubt = neu.Post("/api/", mitKopf, geradeNoch, "application/json");
    ASSERT_TRUE(erlaubt);
    EXPECT_EQ(erlaubt->status, 200);
}

TEST_F(Server, NacharbeitLaeuftErstNachDerAntwort) {
    // The follow-up work waits for a file that the test writes only after it holds the whole
    // answer: if the server did the work first, the answer would never come.
    klient_.set_read_timeout(30);
    const auto antwort =
        klient_.Post("/api/", mitKopf, R"({"aktion":"testNacharbeit"})", "application/json");
    ASSERT_TRUE(antwort);
    EXPECT_EQ(antwort->status, 200);
    EXPECT_EQ(antwort->body, R"({"ok":true})");
    // No "fertig" file yet proves that the follow-up work has not finished when the answer
    // arrives; writing "weiter" releases it, and the test then waits for "fertig" to appear.
    EXPECT_FALSE(std::filesystem::exists(ordner_ / "daten" / "fertig"));
    test::schreibe(ordner_ / "daten" / "weiter", "");
    EXPECT_TRUE(test::warteAufDatei(ordner_ / "daten" / "fertig"));
}

// A one-day self-signed certificate for localhost is made with openssl and passed to the server;
// the testEcho answer must report the connection as HTTPS from the loopback address.
TEST(ServerTls, HttpsDirektMitZertifikat) {
    TempOrdner ordner;
    const auto web = test::testWebordner(ordner);
    const auto zertifikat = ordner / "zertifikat.pem";
    const auto schluessel = ordner / "schluessel.pem";
    test::Prozess openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                           "-days", "1", "-subj", "/CN=localhost", "-keyout", schluessel.string(),
                           "-out", zertifikat.string()});
    // The server must not start before openssl has finished writing both files.
    ASSERT_EQ(openssl.warte(), 0);
    test::LaufenderServer server(
        web, test::testprogramm(),
        {"--tls-cert", zertifikat.string(), "--tls-key", schluessel.string()});
    httplib::SSLClient klient("127.0.0.1", server.port());
    klient.set_ca_cert_path(zertifikat.c_str());
    klient.enable_server_certificate_verification(false);
    httplib::Headers kopf{{"X-Nevlo-Mail", "1"}, {"X-Test-Sitzung", "b1"}};
    const auto antwort = klient.Post("/api/", kopf, R"({"aktion":"testEcho"})", "application/json");
    ASSERT_TRUE(antwort);
    EXPECT_THAT(antwort->body, HasSubstr(R"("https":true)"));
    EXPECT_THAT(antwort->body, HasSubstr(R"("klient":"127.0.0.1")"));
    // The server must exit with status 0 after the client is done.
    EXPECT_EQ(server.beende(), 0);
}

// Each signal gets its own folder and server. The keep-alive connection left open by the GET must
// not stop the process from exiting with status 0.
TEST(ServerEnde, SauberBeiSigtermUndSigint) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempOrdner ordner;
        test::LaufenderServer server(test::testWebordner(ordner));
        httplib::Client klient("127.0.0.1", server.port());
        ASSERT_TRUE(klient.Get("/"));  // leaves a keep-alive connection open
        EXPECT_EQ(server.beende(signal), 0);
    }
}

// A second server told to listen on the port that the first one already holds must exit with
// status 1.
TEST(ServerStart, BelegteAdresseIstEinFehler) {
    TempOrdner ordner;
    const auto web = test::testWebordner(ordner);
    test::LaufenderServer erster(web);
    test::Prozess zweiter({test::testprogramm(), "serve", "--web", web.string(), "--listen",
                           "127.0.0.1:" + std::to_string(erster.port())});
    EXPECT_EQ(zweiter.warte(), 1);
}

}  // namespace
}  // namespace nevlo

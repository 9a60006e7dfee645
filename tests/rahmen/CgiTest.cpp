/*
 * Tests the CGI layer in both directions. cgiAnfrage builds an Anfrage from an environment map and
 * a reader callback for the body. cgiAusgabe turns an Antwort into CGI output that starts with a
 * Status line. The callback here adds up the byte counts it is asked for, so the tests can check
 * whether and how much of the body is read, based on CONTENT_LENGTH alone.
 */
#include "rahmen/Cgi.h"

#include <gtest/gtest.h>

namespace nevlo {
namespace {

// The lambda holds references, so koerper and gelesen must outlive it. It counts the requested
// bytes even when the body is shorter.
std::function<std::string(std::size_t)> leserFuer(const std::string& koerper,
                                                  std::size_t& gelesen) {
    return [&koerper, &gelesen](std::size_t anzahl) {
        gelesen += anzahl;
        return koerper.substr(0, anzahl);
    };
}

// The method is upper-cased, HTTP_ variables and CONTENT_TYPE become headers found without regard
// to case, and SCRIPT_NAME becomes pfad.
TEST(Cgi, AnfrageAusDerUmgebung) {
    const std::string koerper = R"({"aktion":"info"})";
    std::size_t gelesen = 0;
    const auto anfrage = cgiAnfrage({{"REQUEST_METHOD", "post"},
                                     {"QUERY_STRING", "aktion=x&y=1"},
                                     {"CONTENT_LENGTH", std::to_string(koerper.size())},
                                     {"CONTENT_TYPE", "application/json"},
                                     {"REMOTE_ADDR", "192.0.2.7"},
                                     {"HTTPS", "on"},
                                     {"HTTP_X_NEVLO_MAIL", "1"},
                                     {"HTTP_COOKIE", "nevlomail=abc"},
                                     {"SCRIPT_NAME", "/mail/api/index.cgi"}},
                                    leserFuer(koerper, gelesen));
    ASSERT_TRUE(anfrage);
    EXPECT_EQ(anfrage->methode, "POST");
    EXPECT_EQ(anfrage->query, "aktion=x&y=1");
    EXPECT_EQ(anfrage->koerper, koerper);
    EXPECT_EQ(anfrage->peer, "192.0.2.7");
    EXPECT_EQ(anfrage->httpsVariable, "on");
    EXPECT_EQ(anfrage->kopf("x-nevlo-mail"), "1");
    EXPECT_EQ(anfrage->kopf("Cookie"), "nevlomail=abc");
    EXPECT_EQ(anfrage->kopf("Content-Type"), "application/json");
    EXPECT_EQ(anfrage->pfad, "/mail/api/index.cgi");
}

TEST(Cgi, KoerperlaengeEntscheidetUeberDasLesen) {
    struct Fall {
        const char* laenge;
        bool angenommen;
        std::size_t gelesen;
    };
    const std::string koerper(100, 'x');
    // An empty, zero or non-numeric length is accepted but reads nothing. 41943040 is still read
    // in full, since the counter records the request and not the 100 bytes that exist. One byte
    // more, or a number that overflows, is refused without any read.
    for (const Fall& fall :
         {Fall{"", true, 0}, Fall{"0", true, 0}, Fall{"abc", true, 0}, Fall{"100", true, 100},
          Fall{"41943040", true, 41943040}, Fall{"41943041", false, 0},
          Fall{"99999999999999999999999", false, 0}}) {
        SCOPED_TRACE(fall.laenge);
        std::size_t gelesen = 0;
        const auto anfrage =
            cgiAnfrage({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", fall.laenge}},
                       leserFuer(koerper, gelesen));
        EXPECT_EQ(anfrage.has_value(), fall.angenommen);
        EXPECT_EQ(gelesen, fall.gelesen);
    }
}

TEST(Cgi, AusgabeMitStatuszeile) {
    Antwort antwort = Antwort::fehler("Nicht angemeldet", 401);
    // Repeated Set-Cookie headers must come out as separate lines, in the order they were added.
    antwort.fuegeKopfHinzu("Set-Cookie", "a=1");
    antwort.fuegeKopfHinzu("Set-Cookie", "b=2");
    const std::string ausgabe = cgiAusgabe(antwort);
    EXPECT_EQ(ausgabe.rfind("Status: 401 Unauthorized\r\n", 0), 0u) << ausgabe;
    EXPECT_NE(ausgabe.find("\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"), std::string::npos);
    EXPECT_NE(ausgabe.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
    // The body follows the first blank line unchanged.
    EXPECT_EQ(ausgabe.substr(ausgabe.find("\r\n\r\n") + 4), antwort.koerper);

    // An empty answer still states Content-Length: 0 explicitly.
    const std::string leer = cgiAusgabe(Antwort::leer(500));
    EXPECT_EQ(leer.rfind("Status: 500 Internal Server Error\r\n", 0), 0u);
    EXPECT_NE(leer.find("Content-Length: 0\r\n\r\n"), std::string::npos);
}

}  // namespace
}  // namespace nevlo

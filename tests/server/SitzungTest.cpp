/*
 * Tests login sessions. Sitzungen::anlegen returns a Set-Cookie value carrying a 64-hex token. It
 * stores a file named by the token's SHA-256 under sitzungen/, holding the device name, IP, expiry
 * and the user's master key sealed under a key from the token and the server secret. lesen
 * resolves a request's Cookie header back to the user and key, renews the cookie at most hourly,
 * and deletes the file of a session that is no longer valid. Umgebung bundles a temporary data
 * folder, a configuration, a user store and one user.
 */
#include "Sitzung.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "grundlagen/Krypto.h"
#include "grundlagen/Zeit.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using testing::HasSubstr;

// A data folder with one user and the configuration given.
struct Umgebung {
    // The configuration file must exist before Konfiguration::lade runs, so a static helper writes
    // it first. The folder member is declared earlier and is therefore already constructed.
    explicit Umgebung(const std::string& text = "{}")
        : konfiguration(mitKonfiguration(ordner, text)) {
        // This runs in the body, after every member, including the created user, has been built.
        daten.vorbereiten(ordner / "web");
    }
    static Konfiguration mitKonfiguration(const test::TempOrdner& ordner, const std::string& text) {
        test::schreibe(ordner / "web" / "config.json", text);
        return Konfiguration::lade(ordner / "web");
    }
    // Resets the clock offset even when an assertion ended the test early.
    ~Umgebung() { setzeUhrVersatz(0); }

    std::string token(const std::string& cookie) const {
        // Takes the 64 characters after the first '='. For "nevlomail=<hex>; Expires=...", that is
        // the bare hex token.
        return cookie.substr(cookie.find('=') + 1, 64);
    }
    Sitzungsanfrage anfrage(const std::string& cookie) const {
        return {"andere=1; nevlomail=" + token(cookie), "192.0.2.5", false, "x"};
    }
    std::filesystem::path datei(const std::string& cookie) const {
        // The file name is the hex SHA-256 of the token, the same value lesen reports as the
        // session id.
        return ordner / "sitzungen" / (sha256Hex(token(cookie)) + ".json");
    }

    test::TempOrdner ordner;
    Datenordner daten{ordner.pfad()};
    Konfiguration konfiguration;
    Benutzerspeicher speicher{daten};
    Sitzungen sitzungen{daten, konfiguration, speicher};
    AngemeldeterBenutzer nutzer =
        speicher.anlegen("Greta", "kennwort1", Benutzerspeicher::Admin::Nein);
};

constexpr const char* iphone =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 "
    "Mobile/15E148 Safari/604.1";

TEST(Sitzung, CookieUndDateiMitUnabhaengigemOrakel) {
    Umgebung u;
    const std::string cookie = u.sitzungen.anlegen(u.nutzer.benutzer.id(), u.nutzer.hauptschluessel,
                                                   {"", "192.0.2.5", false, iphone});
    // A Max-Age of 15552000 seconds is 180 days. Without TLS, the cookie carries no Secure flag.
    EXPECT_THAT(cookie, testing::MatchesRegex("nevlomail=[0-9a-f]{64}; Expires=.* GMT; "
                                              "Max-Age=15552000; Path=/; HttpOnly; "
                                              "SameSite=Strict"));
    const std::string tls = u.sitzungen.anlegen(u.nutzer.benutzer.id(), u.nutzer.hauptschluessel,
                                                {"", "192.0.2.5", true, ""});
    // A request marked as TLS adds Secure to the cookie.
    EXPECT_THAT(tls, HasSubstr("; Secure"));

    const auto gelesen = u.sitzungen.lesen(u.anfrage(cookie));
    ASSERT_TRUE(gelesen);
    EXPECT_EQ(gelesen->benutzer.name(), "Greta");
    EXPECT_EQ(gelesen->hauptschluessel, u.nutzer.hauptschluessel);
    EXPECT_EQ(gelesen->id, sha256Hex(u.token(cookie)));
    EXPECT_FALSE(gelesen->cookie) << "fresh sessions are not renewed";

    const auto datei = jsonLesen(test::lies(u.datei(cookie)));
    EXPECT_EQ((*datei)["geraet"], "iPhone · Safari");
    // python3-nacl opens `haupt` with SHA-256 over token, "|" and the server secret.
    test::Prozess python({"/usr/bin/python3", "-c",
                          "import json,sys,base64,hashlib,nacl.secret\n"
                          "r=json.load(open(sys.argv[1]))['haupt']\n"
                          "k=hashlib.sha256((sys.argv[2]+'|'+sys.argv[3]).encode()).digest()\n"
                          "print(nacl.secret.SecretBox(k).decrypt(base64.b64decode(r['d']),"
                          "base64.b64decode(r['n'])).hex())",
                          u.datei(cookie).string(), u.token(cookie), u.daten.geheimnis()});
    // The reference derives SHA-256 over token, "|" and secret, then opens "d" with nonce "n",
    // both base64, using a SecretBox. It must print the master key in hex.
    EXPECT_EQ(python.restlicheAusgabe(), hex(u.nutzer.hauptschluessel) + "\n");
}

TEST(Sitzung, ErneuerungNachEinerStunde) {
    Umgebung u;
    const std::string cookie = u.sitzungen.anlegen(u.nutzer.benutzer.id(), u.nutzer.hauptschluessel,
                                                   {"", "10.0.0.1", false, ""});
    const auto vorher = *jsonLesen(test::lies(u.datei(cookie)));
    // Just over an hour later, reading the session must hand out a renewed cookie with the same
    // token.
    setzeUhrVersatz(3601);
    const auto gelesen = u.sitzungen.lesen(u.anfrage(cookie));
    ASSERT_TRUE(gelesen);
    ASSERT_TRUE(gelesen->cookie);
    EXPECT_THAT(*gelesen->cookie, HasSubstr("nevlomail=" + u.token(cookie) + ";"));
    const auto nachher = *jsonLesen(test::lies(u.datei(cookie)));
    // The expiry moves forward by exactly the elapsed 3601 seconds, and the stored IP becomes the
    // reading request's.
    EXPECT_EQ(nachher["ablauf"].get<std::int64_t>(), vorher["ablauf"].get<std::int64_t>() + 3601);
    EXPECT_EQ(nachher["ip"], "192.0.2.5");
    // The second read happens in the same second, so no cookie is issued again.
    EXPECT_FALSE(u.sitzungen.lesen(u.anfrage(cookie))->cookie) << "at most hourly";
}

TEST(Sitzung, UngueltigeSitzungenVerschwinden) {
    struct Fall {
        const char* name;
        std::string konfiguration;
        std::int64_t versatz;
        std::function<void(Umgebung&)> vorher;
    };
    const auto nichts = [](Umgebung&) {};
    for (const Fall& fall : std::vector<Fall>{
             {"Leerlauf", R"({"abmelden_nach_minuten": 30})", 31 * 60, nichts},
             {"Abgelaufen", R"({"sitzung_tage": 1})", 86401, nichts},
             {"Gesperrt", "{}", 0,
              [](Umgebung& u) {
                  u.speicher.aendern(u.nutzer.benutzer.id(),
                                     [](Benutzer& b) { b.daten()["gesperrt"] = true; });
              }},
             {"NeuerStand", "{}", 0,
              [](Umgebung& u) {
                  u.speicher.aendern(u.nutzer.benutzer.id(),
                                     [](Benutzer& b) { b.daten()["stand"] = jetzt() + 1; });
              }},
             {"Geloescht", "{}", 0,
              [](Umgebung& u) { u.speicher.loeschen(u.nutzer.benutzer.id()); }},
             {"NeuesGeheimnis", "{}", 0,
              [](Umgebung& u) { std::filesystem::remove(u.ordner / "geheimnis.key"); }}}) {
        SCOPED_TRACE(fall.name);
        Umgebung u(fall.konfiguration);
        const std::string cookie = u.sitzungen.anlegen(
            u.nutzer.benutzer.id(), u.nutzer.hauptschluessel, {"", "10.0.0.1", false, ""});
        fall.vorher(u);
        // The offset is set after the change, and the Umgebung destructor resets it for the next
        // case.
        setzeUhrVersatz(fall.versatz);
        EXPECT_FALSE(u.sitzungen.lesen(u.anfrage(cookie)));
        EXPECT_FALSE(std::filesystem::exists(u.datei(cookie)));
    }
    Umgebung u(R"({"abmelden_nach_minuten": 30})");
    const std::string cookie =
        u.sitzungen.anlegen(u.nutzer.benutzer.id(), u.nutzer.hauptschluessel, {"", "", false, ""});
    setzeUhrVersatz(29 * 60);
    EXPECT_TRUE(u.sitzungen.lesen(u.anfrage(cookie))) << "used within the idle limit";
    // At 58 minutes, the session is still valid, because the read at 29 minutes restarted the
    // 30-minute idle limit.
    setzeUhrVersatz(29 * 60 * 2);
    EXPECT_TRUE(u.sitzungen.lesen(u.anfrage(cookie))) << "the use moved the limit";
}

TEST(Sitzung, NurGueltigeTokenformen) {
    EXPECT_EQ(Sitzungen::token("nevlomail=" + std::string(64, 'a')), std::string(64, 'a'));
    // Spaces around the name and the '=' are tolerated, as is a leading cookie.
    EXPECT_EQ(Sitzungen::token("x=1;  nevlomail = " + std::string(64, 'b') + " ; y=2"),
              std::string(64, 'b'));
    for (const std::string& kopf :
         {std::string(), "nevlomail=" + std::string(64, 'A'), "nevlomail=" + std::string(63, 'a'),
          "nevlomail2=" + std::string(64, 'a'), "nevlomail=../" + std::string(61, 'a')}) {
        SCOPED_TRACE(kopf);
        EXPECT_FALSE(Sitzungen::token(kopf));
    }
}

TEST(Sitzung, GeraeteUndAbmeldung) {
    Umgebung u;
    const auto andere = u.speicher.anlegen("Hugo", "kennwort1", Benutzerspeicher::Admin::Nein);
    const std::string eins = u.sitzungen.anlegen(u.nutzer.benutzer.id(), u.nutzer.hauptschluessel,
                                                 {"", "10.0.0.1", false, iphone});
    // The five-second offset makes the second session strictly newer, so the "newest first" order
    // is deterministic.
    setzeUhrVersatz(5);
    const std::string zwei = u.sitzungen.anlegen(u.nutzer.benutzer.id(), u.nutzer.hauptschluessel,
                                                 {"", "10.0.0.2", false, ""});
    u.sitzungen.anlegen(andere.benutzer.id(), andere.hauptschluessel, {"", "", false, ""});

    const std::string zweiId = sha256Hex(u.token(zwei));
    // Lists only this user's two sessions, not Hugo's. The given id marks which one is the current
    // device.
    const Json geraete = u.sitzungen.geraete(u.nutzer.benutzer.id(), zweiId);
    ASSERT_EQ(geraete.size(), 2u);
    // Device ids are only the first 16 hex characters of the session id.
    EXPECT_EQ(geraete[0]["id"], zweiId.substr(0, 16)) << "newest first";
    EXPECT_EQ(geraete[0]["dieses"], true);
    EXPECT_EQ(geraete[0]["geraet"], "Unbekanntes Gerät");
    EXPECT_EQ(geraete[1]["geraet"], "iPhone · Safari");

    // The same prefix under another user's id must not end Greta's session.
    u.sitzungen.geraetAbmelden(andere.benutzer.id(), zweiId.substr(0, 16));
    EXPECT_TRUE(u.sitzungen.lesen(u.anfrage(zwei))) << "another user's prefix does nothing";
    u.sitzungen.geraetAbmelden(u.nutzer.benutzer.id(), zweiId.substr(0, 16));
    EXPECT_FALSE(u.sitzungen.lesen(u.anfrage(zwei)));
    EXPECT_TRUE(u.sitzungen.lesen(u.anfrage(eins)));

    // Logout returns a clearing cookie with an empty value and Max-Age=0, and removes the session.
    const std::string leer = u.sitzungen.abmelden(u.anfrage(eins));
    EXPECT_THAT(leer, testing::StartsWith("nevlomail=; Expires="));
    EXPECT_THAT(leer, HasSubstr("Max-Age=0"));
    EXPECT_FALSE(u.sitzungen.lesen(u.anfrage(eins)));
}

TEST(Sitzung, Geraetenamen) {
    struct Fall {
        const char* agent;
        const char* name;
    };
    // The Edge agent also contains Chrome and Safari, and the Android one contains Safari. The
    // expected names show that Edg/ takes precedence over both, and Chrome over Safari.
    for (const Fall& fall :
         {Fall{iphone, "iPhone · Safari"},
          Fall{"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 "
               "Safari/537.36 Edg/120.0",
               "Windows · Edge"},
          Fall{"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
               "Linux · Firefox"},
          Fall{"Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile "
               "Safari/537.36",
               "Android · Chrome"},
          Fall{"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 Safari/605.1.15",
               "Mac · Safari"},
          Fall{"curl/8.0", "Unbekanntes Gerät"}}) {
        EXPECT_EQ(geraetName(fall.agent), fall.name) << fall.agent;
    }
}

}  // namespace
}  // namespace nevlo

/*
 * Tests device pairing in two ways. A signed-in device makes a one-time code that a new device
 * redeems, or a new device files a request under a user name that the signed-in user approves or
 * refuses. The first tests drive Kopplung directly, checking file names, rights, the 600-second
 * lifetime, at most three open requests per user, and that a code or approval is used exactly
 * once, even by eight threads at once. The fixture tests send JSON through the full Rahmen with
 * all actions, checking status codes, error texts, session cookies and failure counts per address.
 */
#include "Kopplung.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "Benutzer.h"
#include "Fehlversuche.h"
#include "Konfiguration.h"
#include "Sitzung.h"
#include "aktionen/Aktionen.h"
#include "grundlagen/Text.h"
#include "grundlagen/Zeit.h"
#include "hilfen/Testhilfen.h"
#include "rahmen/Rahmen.h"

namespace nevlo {
namespace {

using test::TempOrdner;

// Answer for a wrong or expired code, and also for a second use of a code that was already
// redeemed.
constexpr std::string_view codeFalsch =
    "Der Gerätecode ist falsch oder abgelaufen. Bitte am angemeldeten Gerät einen neuen erzeugen.";
// Answer when the code matched but could not be used, here because its user was locked.
constexpr std::string_view codeVerbraucht = "Der Gerätecode ist nicht mehr gültig.";
// Fixed user agent sent with every request, so the device name shown for a request is predictable.
const std::string browser =
    "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";

// Moves the program's clock for one test and puts it back however the test ends.
class Uhr {
public:
    Uhr() = default;
    // Copying is deleted so that exactly one object resets the shared clock offset when it is
    // destroyed.
    Uhr(const Uhr&) = delete;
    Uhr& operator=(const Uhr&) = delete;
    ~Uhr() { setzeUhrVersatz(0); }
    void stelle(std::int64_t sekunden) { setzeUhrVersatz(sekunden); }
};

// Names of the entries directly in a folder, in directory order; the tests use ElementsAre on it
// only when one file is expected.
std::vector<std::string> dateienIn(const std::filesystem::path& ordner) {
    std::vector<std::string> namen;
    for (const auto& eintrag : std::filesystem::directory_iterator(ordner)) {
        namen.push_back(eintrag.path().filename().string());
    }
    return namen;
}

// A data folder under ordner/daten with its subfolders made, since Kopplung writes into the
// kopplung subfolder.
Datenordner vorbereiteterDatenordner(const TempOrdner& ordner) {
    Datenordner daten(ordner / "daten");
    daten.vorbereiten(ordner / "web");
    return daten;
}

// Runs `schritt` on eight threads at once and returns what each gave.
template <typename T>
std::vector<T> gleichzeitig(const std::function<T()>& schritt) {
    constexpr int anzahl = 8;
    std::vector<T> ergebnisse(anzahl);
    // Each thread counts itself in and spins until all eight have arrived, so the calls to schritt
    // start as close together as possible and a race in the code under test can actually happen.
    std::atomic<int> bereit{0};
    std::vector<std::thread> faeden;
    for (int i = 0; i < anzahl; ++i) {
        faeden.emplace_back([&, i] {
            ++bereit;
            while (bereit < anzahl)
                std::this_thread::yield();
            // Each thread writes only its own slot, so no lock is needed; the joins below make
            // every result visible before it is returned.
            ergebnisse[i] = schritt();
        });
    }
    for (auto& faden : faeden)
        faden.join();
    return ergebnisse;
}

TEST(Kopplung, CodeEingabeWirdNormalisiert) {
    struct Fall {
        const char* eingabe;
        const char* erwartet;
    };
    // Hyphens, spaces, newlines, underscores and dots are removed and letters are upper-cased; the
    // escaped non-ASCII bytes in the last case are dropped, leaving only X and Y.
    for (const Fall& fall : {Fall{"ABCD-EFGH", "ABCDEFGH"}, Fall{" abcd efgh\n", "ABCDEFGH"},
                             Fall{"a1_b2.c3", "A1B2C3"}, Fall{"\xc3\xa4x\xc3\x9fy", "XY"}}) {
        SCOPED_TRACE(fall.eingabe);
        EXPECT_EQ(Kopplung::normalisiereCode(fall.eingabe), fall.erwartet);
    }
}

TEST(Kopplung, CodeGiltGenauEinmal) {
    TempOrdner ordner;
    const Datenordner daten = vorbereiteterDatenordner(ordner);
    const Kopplung kopplung(daten);
    const Bytes schluessel = zufallsBytes(32);

    const Kopplung::Geraetecode code = kopplung.codeErzeugen("b1", schluessel);

    // Two groups of four from an alphabet without I, O, 0 and 1, joined by a hyphen.
    EXPECT_THAT(code.anzeige, testing::MatchesRegex("[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}"));
    EXPECT_NEAR(code.ablauf, jetzt() + 600, 5);
    const std::string roh = Kopplung::normalisiereCode(code.anzeige);
    // The file is named by the SHA-256 hex of the normalised code; it must be the only file, have
    // rights 0600 and not contain the key in hex.
    const auto datei = daten / "kopplung" / (sha256Hex(roh) + ".json");
    EXPECT_THAT(dateienIn(daten / "kopplung"), testing::ElementsAre(datei.filename().string()));
    struct stat info {};
    ASSERT_EQ(::stat(datei.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(test::lies(datei).find(hex(schluessel)), std::string::npos) << "sealed, not plain";

    // The first redemption returns the user and the exact key; the second yields Falsch, and the
    // file has been removed.
    const Kopplung::Codeeinloesung erste = kopplung.codeEinloesen(code.anzeige);
    EXPECT_EQ(erste.ergebnis, Kopplung::Einloesung::Gueltig);
    EXPECT_EQ(erste.benutzerId, "b1");
    EXPECT_EQ(erste.hauptschluessel, schluessel);
    EXPECT_EQ(kopplung.codeEinloesen(code.anzeige).ergebnis, Kopplung::Einloesung::Falsch);
    EXPECT_THAT(dateienIn(daten / "kopplung"), testing::IsEmpty());
}

TEST(Kopplung, AufraeumenLaesstNurGueltigesStehen) {
    TempOrdner ordner;
    const Datenordner daten = vorbereiteterDatenordner(ordner);
    const Kopplung kopplung(daten);
    Uhr uhr;
    const auto alt = kopplung.codeErzeugen("b1", zufallsBytes(32));
    // alt is made at offset 0 and jung at 300; at 601 alt is past its 600 seconds while jung still
    // has 299 left.
    uhr.stelle(300);
    const auto jung = kopplung.codeErzeugen("b1", zufallsBytes(32));
    // A broken entry and a leftover temporary file, both of which the sweep must remove.
    test::schreibe(daten / "kopplung" / (sha256Hex("kaputt") + ".json"), "{\"art\":");
    test::schreibe(daten / "kopplung" / "reste.json.neu-0123456789abcdef", "{}");

    uhr.stelle(601);
    // An expired code is already refused when redeemed, before any sweep has run.
    EXPECT_EQ(kopplung.codeEinloesen(alt.anzeige).ergebnis, Kopplung::Einloesung::Falsch)
        << "expired before the sweep";
    kopplung.aufraeumen();

    const auto jungeDatei = sha256Hex(Kopplung::normalisiereCode(jung.anzeige)) + ".json";
    EXPECT_THAT(dateienIn(daten / "kopplung"), testing::ElementsAre(jungeDatei));
    EXPECT_EQ(kopplung.codeEinloesen(jung.anzeige).ergebnis, Kopplung::Einloesung::Gueltig);
}

TEST(Kopplung, HoechstensDreiOffeneAnfragenJeBenutzer) {
    TempOrdner ordner;
    const Datenordner daten = vorbereiteterDatenordner(ordner);
    const Kopplung kopplung(daten);
    Uhr uhr;
    // Each new request has a kennung accepted by istKennung and a four-digit number, and the first
    // three for b1 are accepted.
    for (int i = 0; i < 3; ++i) {
        const auto anfrage = Kopplung::neueAnfrage();
        EXPECT_TRUE(Kopplung::istKennung(anfrage.kennung));
        EXPECT_THAT(anfrage.zahl, testing::MatchesRegex("[0-9]{4}"));
        EXPECT_TRUE(kopplung.anfrageStellen(anfrage, "b1", "Gerät", "192.0.2.1")) << i;
    }
    // The fourth open request for b1 is refused, while another user is not affected by b1's limit.
    EXPECT_FALSE(kopplung.anfrageStellen(Kopplung::neueAnfrage(), "b1", "Gerät", "192.0.2.1"));
    EXPECT_TRUE(kopplung.anfrageStellen(Kopplung::neueAnfrage(), "b2", "Gerät", "192.0.2.1"));
    EXPECT_EQ(kopplung.offeneAnfragen("b1").size(), 3u);

    // Past 601 seconds all three have expired, no longer count as open and make room for a new
    // one.
    uhr.stelle(601);
    EXPECT_THAT(kopplung.offeneAnfragen("b1"), testing::IsEmpty());
    EXPECT_TRUE(kopplung.anfrageStellen(Kopplung::neueAnfrage(), "b1", "Gerät", "192.0.2.1"));
}

TEST(Kopplung, NurDerBenutzerEntscheidetUndNurEinmal) {
    TempOrdner ordner;
    const Datenordner daten = vorbereiteterDatenordner(ordner);
    const Kopplung kopplung(daten);
    const auto anfrage = Kopplung::neueAnfrage();
    ASSERT_TRUE(kopplung.anfrageStellen(anfrage, "b1", "Gerät", "192.0.2.1"));
    const std::string oid = kopplung.offeneAnfragen("b1")[0]["id"];
    // The open request is addressed by a 16-hex-digit id, not by the requester's kennung.
    EXPECT_THAT(oid, testing::MatchesRegex("[0-9a-f]{16}"));

    // Another user or an unknown id cannot decide, and the requester still sees Wartet.
    EXPECT_FALSE(kopplung.entscheiden("b2", oid, true, zufallsBytes(32))) << "someone else's";
    EXPECT_FALSE(kopplung.entscheiden("b1", "0000000000000000", true, zufallsBytes(32)));
    EXPECT_EQ(kopplung.freigabeAbholen(anfrage.kennung).stand, Kopplung::Freigabestand::Wartet);

    // A refusal needs no key, and once decided the request cannot be decided again.
    EXPECT_TRUE(kopplung.entscheiden("b1", oid, false, {}));
    EXPECT_FALSE(kopplung.entscheiden("b1", oid, true, zufallsBytes(32))) << "already decided";
    EXPECT_EQ(kopplung.freigabeAbholen(anfrage.kennung).stand, Kopplung::Freigabestand::Abgelehnt);
    // After the refusal has been collected, the state reads Wartet again.
    EXPECT_EQ(kopplung.freigabeAbholen(anfrage.kennung).stand, Kopplung::Freigabestand::Wartet)
        << "a refusal is told once";
}

// A race is lost only now and then; repeating it makes a missing claim show in almost every run.
constexpr int wettlaufRunden = 20;

TEST(Kopplung, FreigabeWirdNurEinmalAbgeholt) {
    TempOrdner ordner;
    const Datenordner daten = vorbereiteterDatenordner(ordner);
    const Kopplung kopplung(daten);
    for (int runde = 0; runde < wettlaufRunden; ++runde) {
        SCOPED_TRACE(runde);
        const auto anfrage = Kopplung::neueAnfrage();
        ASSERT_TRUE(kopplung.anfrageStellen(anfrage, "b1", "Gerät", "192.0.2.1"));
        const Bytes schluessel = zufallsBytes(32);
        const std::string oid = kopplung.offeneAnfragen("b1")[0]["id"];
        ASSERT_TRUE(kopplung.entscheiden("b1", oid, true, schluessel));

        // Eight threads collect the same approval at once: exactly one may get Frei with the user
        // and key, and every other must see Wartet.
        const auto staende = gleichzeitig<Kopplung::Freigabe>(
            [&] { return kopplung.freigabeAbholen(anfrage.kennung); });

        int frei = 0;
        for (const auto& stand : staende) {
            if (stand.stand != Kopplung::Freigabestand::Frei) {
                EXPECT_EQ(stand.stand, Kopplung::Freigabestand::Wartet);
                continue;
            }
            ++frei;
            EXPECT_EQ(stand.benutzerId, "b1");
            EXPECT_EQ(stand.hauptschluessel, schluessel);
        }
        ASSERT_EQ(frei, 1);
    }
}

// An answer of the frame, taken apart.
struct Ergebnis {
    int status = 0;
    Json json;
    std::string cookie;  // "nevlomail=<token>" when the answer sets a session
};

// Parses the body as JSON, or null if it is not JSON, and keeps the name=value part of Set-Cookie
// only when it sets a non-empty nevlomail value; a clearing "nevlomail=;" leaves cookie empty, so
// empty means no session was set.
Ergebnis auswerten(const Antwort& antwort) {
    Ergebnis ergebnis{antwort.status, jsonLesen(antwort.koerper).value_or(Json()), {}};
    const std::string setzen = antwort.kopf("Set-Cookie");
    if (setzen.starts_with("nevlomail=") && setzen.find("nevlomail=;") != 0) {
        ergebnis.cookie = setzen.substr(0, setzen.find(';'));
    }
    return ergebnis;
}

class KopplungAktionen : public testing::Test {
protected:
    // Prepares the data folder with web_ as web root before any request is sent.
    KopplungAktionen() { daten_.vorbereiten(web_); }

    // Sends a POST to /api/ with the X-Nevlo-Mail header and the fixed user agent, an optional
    // cookie and a peer address that defaults to 127.0.0.1.
    Ergebnis sende(const Json& eingabe, const std::string& cookie = {},
                   const std::string& adresse = "127.0.0.1") const {
        Anfrage anfrage;
        anfrage.methode = "POST";
        anfrage.pfad = "/api/";
        anfrage.kopfzeilen = {{"X-Nevlo-Mail", "1"}, {"User-Agent", browser}};
        if (!cookie.empty()) anfrage.kopfzeilen.emplace("Cookie", cookie);
        anfrage.koerper = eingabe.dump();
        anfrage.peer = adresse;
        return auswerten(rahmen_.bearbeite(anfrage));
    }

    // Creates a non-admin user with a fixed password and returns it with its master key.
    AngemeldeterBenutzer anlegen(std::string_view name) const {
        return Benutzerspeicher(daten_).anlegen(name, "kennwort-123",
                                                Benutzerspeicher::Admin::Nein);
    }

    // A new session of the user, as a Cookie header.
    std::string anmelden(const AngemeldeterBenutzer& benutzer) const {
        // The session is made directly through Sitzungen instead of the login action, and only the
        // name=value part of the Set-Cookie line is kept.
        const Konfiguration konfiguration = Konfiguration::lade(web_);
        const Benutzerspeicher speicher(daten_);
        const std::string setzen = Sitzungen(daten_, konfiguration, speicher)
                                       .anlegen(benutzer.benutzer.id(), benutzer.hauptschluessel,
                                                {"", "127.0.0.1", false, browser});
        return setzen.substr(0, setzen.find(';'));
    }

    // Failure count of the default peer address that sende uses.
    int fehlversuche() const { return Fehlversuche(daten_, "127.0.0.1").anzahl(); }

    // Declaration order matters: web_ and daten_ are built from ordner_ and rahmen_ from web_, so
    // ordner_ must be declared first.
    TempOrdner ordner_;
    const std::filesystem::path web_ = test::testWebordner(ordner_);
    const Datenordner daten_{ordner_ / "daten"};
    const Rahmen rahmen_{web_, alleAktionen()};
};

TEST_F(KopplungAktionen, CodeKoppeltInJederSchreibweiseEinmal) {
    const auto anna = anlegen("anna");
    const std::string cookie = anmelden(anna);
    struct Fall {
        const char* name;
        std::function<std::string(std::string)> schreibweise;
    };
    // The shown code is typed as given, in lower case, and with the hyphen turned into a space
    // plus surrounding spaces; each form must pair.
    const std::vector<Fall> faelle = {
        {"WieAngezeigt", [](std::string code) { return code; }},
        {"KleinMitBindestrich", [](std::string code) { return kleinAscii(code); }},
        {"MitLeerzeichen", [](std::string code) { return " " + code.replace(4, 1, " ") + " "; }},
    };
    int erwarteteFehlversuche = 0;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // A fresh code each round, since the previous one was used up.
        Ergebnis code = sende({{"aktion", "geraetecode"}}, cookie);
        ASSERT_EQ(code.status, 200) << code.json;
        EXPECT_NEAR(code.json["ablauf"].get<std::int64_t>(), jetzt() + 600, 5);
        const std::string getippt = fall.schreibweise(code.json["code"]);

        // Sent without a cookie, as from a new device, it must return a new session cookie that
        // differs from the old one and works for the geraete action.
        Ergebnis gekoppelt = sende({{"aktion", "koppeln"}, {"code", getippt}});
        EXPECT_EQ(gekoppelt.status, 200) << gekoppelt.json;
        EXPECT_EQ(gekoppelt.json["benutzer"]["id"], anna.benutzer.id());
        EXPECT_FALSE(gekoppelt.cookie.empty());
        EXPECT_NE(gekoppelt.cookie, cookie);
        EXPECT_EQ(sende({{"aktion", "geraete"}}, gekoppelt.cookie).status, 200);
        // A successful pairing adds no failure; reusing the code gives 401 with codeFalsch and one
        // failure more, so after three rounds the count is three.
        EXPECT_EQ(fehlversuche(), erwarteteFehlversuche);

        Ergebnis nochmal = sende({{"aktion", "koppeln"}, {"code", getippt}});
        EXPECT_EQ(nochmal.status, 401);
        EXPECT_EQ(nochmal.json["fehler"], codeFalsch);
        EXPECT_TRUE(nochmal.cookie.empty());
        EXPECT_EQ(fehlversuche(), ++erwarteteFehlversuche);
    }
}

TEST_F(KopplungAktionen, CodeKoppeltNichtMehr) {
    const auto anna = anlegen("anna");
    const std::string cookie = anmelden(anna);
    struct Fall {
        const char* name;
        std::function<void(Uhr&)> danach;
        std::string_view fehler;
        bool zaehltAlsFehlversuch;
    };
    // An expired code counts as a failure, while a code whose user was locked answers
    // codeVerbraucht without counting one.
    const std::vector<Fall> faelle = {
        {"Abgelaufen", [](Uhr& uhr) { uhr.stelle(601); }, codeFalsch, true},
        {"BenutzerGesperrt",
         [&](Uhr&) {
             (void)Benutzerspeicher(daten_).aendern(
                 anna.benutzer.id(), [](Benutzer& b) { b.daten()["gesperrt"] = true; });
         },
         codeVerbraucht, false},
    };
    int erwarteteFehlversuche = 0;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Ergebnis code = sende({{"aktion", "geraetecode"}}, cookie);
        ASSERT_EQ(code.status, 200) << code.json;
        // Made inside the loop, so the clock shift of the expiry case is undone before the next
        // case.
        Uhr uhr;
        fall.danach(uhr);
        Ergebnis gekoppelt = sende({{"aktion", "koppeln"}, {"code", code.json["code"]}});
        EXPECT_EQ(gekoppelt.status, 401);
        EXPECT_EQ(gekoppelt.json["fehler"], fall.fehler);
        EXPECT_TRUE(gekoppelt.cookie.empty());
        erwarteteFehlversuche += fall.zaehltAlsFehlversuch ? 1 : 0;
        EXPECT_EQ(fehlversuche(), erwarteteFehlversuche);
    }
}

TEST_F(KopplungAktionen, GesperrteAdresseRuehrtNichtsAn) {
    const auto anna = anlegen("anna");
    const auto code = Kopplung(daten_).codeErzeugen(anna.benutzer.id(), anna.hauptschluessel);
    for (int i = 0; i < Fehlversuche::sperreAb; ++i)
        Fehlversuche(daten_, "127.0.0.1").fehlversuch();

    EXPECT_EQ(sende({{"aktion", "koppeln"}, {"code", code.anzeige}}).status, 429);
    EXPECT_EQ(sende({{"aktion", "freigabeAnfragen"}, {"name", "anna"}}).status, 429);
    EXPECT_EQ(dateienIn(daten_ / "kopplung").size(), 1u) << "the code is still there";
    EXPECT_EQ(fehlversuche(), Fehlversuche::sperreAb);
}

TEST_F(KopplungAktionen, GleichzeitigesKoppelnErgibtEineSitzung) {
    const auto anna = anlegen("anna");
    for (int runde = 0; runde < wettlaufRunden / 2; ++runde) {
        SCOPED_TRACE(runde);
        const auto code = Kopplung(daten_).codeErzeugen(anna.benutzer.id(), anna.hauptschluessel);
        // Each round from its own address: seven failures a round stay below the lock.
        const std::string adresse = "192.0.2." + std::to_string(runde + 1);

        // Eight concurrent redemptions of one code: exactly one gets 200, seven get 401, and each
        // round adds one session file, so after round r there are r + 1.
        const auto ergebnisse = gleichzeitig<Ergebnis>([&] {
            return sende({{"aktion", "koppeln"}, {"code", code.anzeige}}, {}, adresse);
        });

        const auto mitStatus = [&](int status) {
            return std::count_if(ergebnisse.begin(), ergebnisse.end(),
                                 [&](const Ergebnis& e) { return e.status == status; });
        };
        EXPECT_EQ(mitStatus(401), 7);
        ASSERT_EQ(mitStatus(200), 1);
        ASSERT_EQ(dateienIn(daten_ / "sitzungen").size(), static_cast<std::size_t>(runde + 1));
    }
}

// Top-level keys of a JSON object, in the object's iteration order.
std::vector<std::string> schluesselVon(const Json& objekt) {
    std::vector<std::string> namen;
    for (const auto& [name, wert] : objekt.items())
        namen.push_back(name);
    return namen;
}

// An unknown name must give the same keys, a four-digit number, an expiry 600 seconds ahead and a
// kennung that reports wartet, so the answer shows no difference; only the failure count differs.
TEST_F(KopplungAktionen, UnbekannterNameAntwortetWieEinBekannter) {
    anlegen("anna");
    Ergebnis bekannt = sende({{"aktion", "freigabeAnfragen"}, {"name", "anna"}});
    Ergebnis unbekannt = sende({{"aktion", "freigabeAnfragen"}, {"name", "niemand"}});

    ASSERT_EQ(bekannt.status, 200) << bekannt.json;
    EXPECT_EQ(unbekannt.status, 200);
    EXPECT_EQ(schluesselVon(unbekannt.json), schluesselVon(bekannt.json));
    EXPECT_THAT(unbekannt.json["zahl"].get<std::string>(), testing::MatchesRegex("[0-9]{4}"));
    EXPECT_NEAR(unbekannt.json["ablauf"].get<std::int64_t>(), jetzt() + 600, 5);
    for (Ergebnis* anfrage : {&bekannt, &unbekannt}) {
        Ergebnis stand =
            sende({{"aktion", "freigabeStand"}, {"kennung", anfrage->json["kennung"]}});
        EXPECT_EQ(stand.json["status"], "wartet");
    }
    EXPECT_EQ(fehlversuche(), 1) << "only the unknown name counts";
}

// Opens the sealed master key with PyNaCl, which knows nothing of our code.
std::string mitPyNaClGeoeffnet(const std::string& kennung, const std::string& haupt) {
    // The key pair's seed is SHA-256 of "nevlo-freigabe|" followed by the kennung; the script
    // decrypts the base64 sealed box and prints the plaintext as hex to compare with the master
    // key.
    const std::string skript = R"(
import base64, hashlib, sys
from nacl.public import PrivateKey, SealedBox
saat = hashlib.sha256(b"nevlo-freigabe|" + sys.argv[1].encode()).digest()
print(SealedBox(PrivateKey.from_seed(saat)).decrypt(base64.b64decode(sys.argv[2])).hex())
)";
    // Python runs as a child process with kennung and sealed value as arguments; a non-zero exit
    // fails the test, and the output is trimmed of its line end.
    test::Prozess python({"/usr/bin/python3", "-c", skript, kennung, haupt});
    std::string ausgabe = python.restlicheAusgabe();
    EXPECT_EQ(python.warte(), 0);
    return std::string(trimme(ausgabe));
}

TEST_F(KopplungAktionen, FreigabeVonDerAnfrageBisZurSitzung) {
    const auto anna = anlegen("anna");
    const std::string cookie = anmelden(anna);

    // The name has surrounding spaces and must still find the user.
    Ergebnis anfrage = sende({{"aktion", "freigabeAnfragen"}, {"name", "  anna "}});
    ASSERT_EQ(anfrage.status, 200) << anfrage.json;
    const std::string kennung = anfrage.json["kennung"];
    EXPECT_EQ(sende({{"aktion", "freigabeStand"}, {"kennung", kennung}}).json["status"], "wartet");

    Ergebnis liste = sende({{"aktion", "anfragen"}}, cookie);
    ASSERT_EQ(liste.status, 200) << liste.json;
    ASSERT_EQ(liste.json["anfragen"].size(), 1u) << liste.json;
    // The open request as the signed-in user sees it: the same four-digit number, a device name
    // from the user agent, the requester's address and the time it was filed.
    Json& offen = liste.json["anfragen"][0];
    EXPECT_EQ(offen["zahl"], anfrage.json["zahl"]);
    EXPECT_EQ(offen["geraet"], geraetName(browser));
    EXPECT_EQ(offen["ip"], "127.0.0.1");
    EXPECT_NEAR(offen["zeit"].get<std::int64_t>(), jetzt(), 5);

    EXPECT_EQ(sende({{"aktion", "freigeben"}, {"id", offen["id"]}, {"ok", true}}, cookie).status,
              200);
    // After approval the stored record is frei and holds the master key sealed to the kennung,
    // which is opened outside our code to check its format.
    Json datei = *jsonLesen(test::lies(daten_ / "kopplung" / (sha256Hex(kennung) + ".json")));
    EXPECT_EQ(datei["status"], "frei");
    EXPECT_EQ(mitPyNaClGeoeffnet(kennung, datei["haupt"]), hex(anna.hauptschluessel));

    // Collecting the approval signs the new device in: user info and a session cookie come back,
    // and the user now has two devices.
    Ergebnis frei = sende({{"aktion", "freigabeStand"}, {"kennung", kennung}});
    EXPECT_EQ(frei.status, 200);
    EXPECT_EQ(frei.json["status"], "frei");
    EXPECT_EQ(frei.json["ok"], true);
    EXPECT_EQ(frei.json["angemeldet"], true) << "the info record";
    EXPECT_EQ(frei.json["benutzer"]["id"], anna.benutzer.id());
    ASSERT_FALSE(frei.cookie.empty());
    EXPECT_EQ(sende({{"aktion", "geraete"}}, frei.cookie).json["geraete"].size(), 2u);

    // The approval can be collected only once, and deciding after collection answers 404 with the
    // expiry text.
    EXPECT_EQ(sende({{"aktion", "freigabeStand"}, {"kennung", kennung}}).json["status"], "wartet")
        << "collected once";
    Ergebnis spaet = sende({{"aktion", "freigeben"}, {"id", offen["id"]}, {"ok", true}}, cookie);
    EXPECT_EQ(spaet.status, 404);
    EXPECT_EQ(spaet.json["fehler"], "Die Anfrage ist abgelaufen");
}

TEST_F(KopplungAktionen, AbgelehnteAnfrageMeldetSichAbgelehnt) {
    const auto anna = anlegen("anna");
    const std::string cookie = anmelden(anna);
    Ergebnis anfrage = sende({{"aktion", "freigabeAnfragen"}, {"name", "anna"}});
    Json offen = sende({{"aktion", "anfragen"}}, cookie).json["anfragen"][0];

    EXPECT_EQ(sende({{"aktion", "freigeben"}, {"id", offen["id"]}, {"ok", false}}, cookie).status,
              200);
    // A refusal reads abgelehnt, sets no session, and removes the request from the open list.
    Ergebnis stand = sende({{"aktion", "freigabeStand"}, {"kennung", anfrage.json["kennung"]}});
    EXPECT_EQ(stand.json["status"], "abgelehnt");
    EXPECT_TRUE(stand.cookie.empty());
    EXPECT_THAT(sende({{"aktion", "anfragen"}}, cookie).json["anfragen"], testing::IsEmpty());
}

TEST_F(KopplungAktionen, UngueltigeEingabenWerdenAbgewiesen) {
    const std::string cookie = anmelden(anlegen("anna"));
    struct Fall {
        const char* name;
        Json eingabe;
        int status;
        std::string fehler;
    };
    // A kennung with upper-case letters, only 63 characters or none at all is rejected, as is a
    // device id with upper-case letters or 17 characters; a well-formed but unknown request id
    // answers 404.
    const std::vector<Fall> faelle = {
        {"KennungGross",
         {{"aktion", "freigabeStand"}, {"kennung", std::string(64, 'A')}},
         400,
         "Ungültige Anfrage"},
        {"KennungKurz",
         {{"aktion", "freigabeStand"}, {"kennung", std::string(63, 'a')}},
         400,
         "Ungültige Anfrage"},
        {"KennungFehlt", {{"aktion", "freigabeStand"}}, 400, "Ungültige Anfrage"},
        {"GeraetGross",
         {{"aktion", "geraetAbmelden"}, {"id", "ABCDEF0123456789"}},
         400,
         "Ungültiges Gerät"},
        {"GeraetLang",
         {{"aktion", "geraetAbmelden"}, {"id", std::string(17, 'a')}},
         400,
         "Ungültiges Gerät"},
        {"FreigabeUnbekannt",
         {{"aktion", "freigeben"}, {"id", "0123456789abcdef"}, {"ok", true}},
         404,
         "Die Anfrage ist abgelaufen"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Ergebnis ergebnis = sende(fall.eingabe, cookie);
        EXPECT_EQ(ergebnis.status, fall.status);
        EXPECT_EQ(ergebnis.json["fehler"], fall.fehler);
    }
}

TEST_F(KopplungAktionen, GeraetAbmeldenTrifftAuchDiesesGeraet) {
    const auto anna = anlegen("anna");
    const std::string hier = anmelden(anna);
    const std::string dort = anmelden(anna);
    // A device id is the first 16 hex digits of SHA-256 of the cookie's token, the part after the
    // '='.
    const auto idVon = [](const std::string& cookie) {
        return sha256Hex(cookie.substr(cookie.find('=') + 1)).substr(0, 16);
    };

    Ergebnis liste = sende({{"aktion", "geraete"}}, hier);
    ASSERT_EQ(liste.status, 200) << liste.json;
    ASSERT_EQ(liste.json["geraete"].size(), 2u);
    // Only the device of the sending cookie is marked dieses.
    for (const Json& geraet : liste.json["geraete"]) {
        EXPECT_EQ(geraet["dieses"], geraet["id"] == idVon(hier)) << geraet;
    }

    // Logging out the other device ends its session, and logging out the current one ends the
    // sender's own session too.
    EXPECT_EQ(sende({{"aktion", "geraetAbmelden"}, {"id", idVon(dort)}}, hier).status, 200);
    EXPECT_EQ(sende({{"aktion", "geraete"}}, dort).status, 401);
    EXPECT_EQ(sende({{"aktion", "geraete"}}, hier).json["geraete"].size(), 1u);

    EXPECT_EQ(sende({{"aktion", "geraetAbmelden"}, {"id", idVon(hier)}}, hier).status, 200);
    EXPECT_EQ(sende({{"aktion", "geraete"}}, hier).status, 401);
}

TEST_F(KopplungAktionen, ManifestPasstPfadeUndStartAn) {
    test::schreibe(web_ / "manifest.webmanifest", R"({
        "name": "Nevlo Mäil", "start_url": ".", "scope": ".",
        "icons": [{"src": "./grafik/a.png"}, {"src": "/grafik/b.png"}, {"src": "grafik/c.png"},
                  {"src": "../grafik/d.png"}, {"sizes": "any"}]})");
    struct Fall {
        const char* name;
        std::string query;
        std::string start;
    };
    // Served from /api/, so start_url, scope, id and icon paths get a ../ prefix, with ./ and a
    // leading / replaced and an existing ../ kept. The start URL carries the normalised code only
    // when eight characters remain, so "abc" gives plain ../, and the percent-encoded quote, < and
    // / are removed.
    for (const Fall& fall :
         {Fall{"MitCode", "aktion=manifest&k=abcd-efgh", "../?k=ABCDEFGH"},
          Fall{"CodeZuKurz", "aktion=manifest&k=abc", "../"},
          Fall{"CodeMitFremdem", "aktion=manifest&k=ab%22cd%3Cef%2Fgh", "../?k=ABCDEFGH"},
          Fall{"OhneCode", "aktion=manifest", "../"}}) {
        SCOPED_TRACE(fall.name);
        Anfrage anfrage;
        anfrage.methode = "GET";
        anfrage.pfad = "/api/";
        anfrage.query = fall.query;
        anfrage.peer = "127.0.0.1";
        const Antwort antwort = rahmen_.bearbeite(anfrage);

        EXPECT_EQ(antwort.status, 200) << antwort.koerper;
        EXPECT_EQ(antwort.kopf("Content-Type"), "application/manifest+json; charset=utf-8");
        EXPECT_THAT(antwort.koerper, testing::HasSubstr("Nevlo Mäil"));
        // Slashes must not be escaped as "\/" in the output.
        EXPECT_THAT(antwort.koerper, testing::Not(testing::HasSubstr("\\/")));
        Json manifest = jsonLesen(antwort.koerper).value_or(Json());
        // The body is the manifest itself, not wrapped in the usual answer envelope.
        EXPECT_FALSE(manifest.contains("ok")) << "no envelope";
        EXPECT_EQ(manifest["start_url"], fall.start);
        EXPECT_EQ(manifest["scope"], "../");
        EXPECT_EQ(manifest["id"], "../");
        EXPECT_EQ(manifest["icons"],
                  *jsonLesen(R"([{"src": "../grafik/a.png"}, {"src": "../grafik/b.png"},
                                 {"src": "../grafik/c.png"}, {"src": "../grafik/d.png"},
                                 {"sizes": "any"}])"));
    }
}

}  // namespace
}  // namespace nevlo

/*
 * Tests Rahmen::bearbeite, which turns an Anfrage into an Antwort with a JSON envelope, using a
 * temp web folder and the test action table. Parameterised cases cover the X-Nevlo-Mail check, the
 * allowed GET actions, where the action name is taken from, sessions, admin rights, a change of
 * user and how thrown errors map to status codes. Separate tests cover the client address behind
 * proxies, unexpected errors, a broken config.json, setting up the data folder and the
 * registration rules of Aktionstabelle.
 */
#include "rahmen/Rahmen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using test::TempOrdner;

// One request and its expected result; erwartet is compared exactly for errors but only as a
// substring for 200.
struct Fall {
    const char* name;
    std::string methode;
    std::string query;
    Kopfzeilen kopfzeilen;
    std::string koerper;
    int status;
    // Expected `fehler`, or for 200 a fragment of the body.
    std::string erwartet;
};
void PrintTo(const Fall& fall, std::ostream* aus) {
    *aus << fall.name;
}

const Kopfzeilen mitKopf{{"X-Nevlo-Mail", "1"}};
// Adds the X-Test-Sitzung header that marks the request as signed in as "wer"; in these cases
// "b1,admin" also has admin rights. Passing {} instead of the default drops X-Nevlo-Mail.
Kopfzeilen angemeldet(const std::string& wer, Kopfzeilen weitere = mitKopf) {
    weitere.emplace("X-Test-Sitzung", wer);
    return weitere;
}

class RahmenFaelle : public testing::TestWithParam<Fall> {};

// Every answer, success or error, must carry the four fixed headers and an envelope whose "ok" is
// true only for status 200.
TEST_P(RahmenFaelle, BeantwortetMitUmschlag) {
    const Fall& fall = GetParam();
    TempOrdner ordner;
    const Rahmen rahmen(test::testWebordner(ordner), test::testAktionen());
    Anfrage anfrage;
    anfrage.methode = fall.methode;
    anfrage.pfad = "/api/";
    anfrage.query = fall.query;
    anfrage.kopfzeilen = fall.kopfzeilen;
    anfrage.koerper = fall.koerper;
    anfrage.peer = "127.0.0.1";

    const Antwort antwort = rahmen.bearbeite(anfrage);

    EXPECT_EQ(antwort.status, fall.status) << antwort.koerper;
    EXPECT_EQ(antwort.kopf("Cache-Control"), "no-store");
    EXPECT_EQ(antwort.kopf("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(antwort.kopf("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(antwort.kopf("Content-Type"), "application/json; charset=utf-8");
    const auto umschlag = jsonLesen(antwort.koerper);
    ASSERT_TRUE(umschlag && umschlag->is_object()) << antwort.koerper;
    EXPECT_EQ((*umschlag)["ok"], fall.status == 200);
    if (fall.status == 200) {
        EXPECT_THAT(antwort.koerper, testing::HasSubstr(fall.erwartet));
    } else {
        EXPECT_EQ((*umschlag)["fehler"], fall.erwartet);
    }
}

// Notable rules: the header must be exactly "1", even with a session; only listed GET actions work
// without it; an action in the body wins over the query; a broken body or a list gives 401 without
// a session and 400 with one; a mismatched X-Nevlo-Benutzer gives 409. The last case's exact byte
// sequence pins down how testText's output is encoded, escaped slash included.
INSTANTIATE_TEST_SUITE_P(
    Anfragen, RahmenFaelle,
    testing::Values(
        Fall{"PostOhneKopf", "POST", "", {}, R"({"aktion":"info"})", 403, "Ungültige Anfrage"},
        Fall{"KopfNichtEins",
             "POST",
             "",
             {{"X-Nevlo-Mail", "true"}},
             R"({"aktion":"info"})",
             403,
             "Ungültige Anfrage"},
        Fall{"KopfFehltAuchMitSitzung",
             "POST",
             "",
             {{"X-Test-Sitzung", "b1"}},
             R"({"aktion":"testEcho"})",
             403,
             "Ungültige Anfrage"},
        Fall{"GetAusserhalbDerListe", "GET", "aktion=info", {}, "", 405, "Ungültige Anfrage"},
        Fall{"GetOhneAktion", "GET", "", {}, "", 405, "Ungültige Anfrage"},
        Fall{
            "GetErlaubtBrauchtKeinenKopf", "GET", "aktion=anhang", {}, "", 401, "Nicht angemeldet"},
        Fall{"GetErlaubtMitSitzung", "GET", "aktion=sicherungAnhang&x=1", angemeldet("b1", {}), "",
             400, "Unbekannte Aktion"},
        Fall{"Formularfelder", "POST", "",
             angemeldet("b1", {{"X-Nevlo-Mail", "1"},
                               {"Content-Type", "application/x-www-form-urlencoded"}}),
             "aktion=testEcho&wert=a+b%26c", 200, R"("wert":"a b&c")"},
        Fall{"AktionAusQuery", "POST", "aktion=testEcho", angemeldet("b1"), R"({"wert":1})", 200,
             R"("aktion":"testEcho")"},
        Fall{"KoerperAktionVorQuery", "POST", "aktion=adminTest", angemeldet("b1"),
             R"({"aktion":"testEcho"})", 200, R"("aktion":"testEcho")"},
        Fall{"OhneAktionOhneSitzung", "POST", "", mitKopf, R"({"wert":1})", 401,
             "Nicht angemeldet"},
        Fall{"OhneAktionMitSitzung", "POST", "", angemeldet("b1"), R"({"wert":1})", 400,
             "Unbekannte Aktion"},
        Fall{"KoerperIstListe", "POST", "", angemeldet("b1"), R"([{"aktion":"testEcho"}])", 400,
             "Unbekannte Aktion"},
        Fall{"KoerperKaputt", "POST", "", angemeldet("b1"), R"({"aktion":"testEcho")", 400,
             "Unbekannte Aktion"},
        Fall{"AdminOhneRecht", "POST", "", angemeldet("b1"), R"({"aktion":"adminTest"})", 403,
             "Nur für Administratoren"},
        Fall{"AdminUnbekannt", "POST", "", angemeldet("b1,admin"), R"({"aktion":"adminNichts"})",
             400, "Unbekannte Aktion"},
        Fall{"AdminMitRecht", "POST", "", angemeldet("b1,admin"), R"({"aktion":"adminTest"})", 200,
             R"("admin":true)"},
        Fall{"AndererBenutzer", "POST", "",
             angemeldet("b1", {{"X-Nevlo-Mail", "1"}, {"X-Nevlo-Benutzer", "b2"}}),
             R"({"aktion":"testEcho"})", 409,
             "In diesem Browser ist jetzt ein anderer Benutzer angemeldet."},
        Fall{"GleicherBenutzer", "POST", "",
             angemeldet("b1", {{"X-Nevlo-Mail", "1"}, {"X-Nevlo-Benutzer", "b1"}}),
             R"({"aktion":"testEcho"})", 200, R"("ok":true)"},
        Fall{"Benutzerfehler", "POST", "", mitKopf, R"({"aktion":"testBenutzerFehler"})", 400,
             "Der Name ist vergeben."},
        Fall{"Mailfehler", "POST", "", mitKopf, R"({"aktion":"testMailFehler"})", 502,
             "Der Mailserver antwortet nicht."},
        Fall{"UngueltigesUtf8", "POST", "", mitKopf, R"({"aktion":"testText"})", 200,
             "\"leer\":{},\"ok\":true,\"text\":\"gr\xc3\xbc\xc3\x9f \xef\xbf\xbd\\/x\""}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty X-Nevlo-Benutzer does not cause the 409 conflict; the answer instead sets "wechsel" to
// true.
TEST(Rahmen, WechselMeldetSichMitSchalter) {
    TempOrdner ordner;
    const Rahmen rahmen(test::testWebordner(ordner), test::testAktionen());
    Anfrage anfrage;
    anfrage.methode = "POST";
    anfrage.kopfzeilen = angemeldet("b1", {{"X-Nevlo-Mail", "1"}, {"X-Nevlo-Benutzer", ""}});
    anfrage.koerper = R"({"aktion":"testEcho"})";
    const auto umschlag = jsonLesen(rahmen.bearbeite(anfrage).koerper);
    EXPECT_EQ((*umschlag)["wechsel"], true);
}

TEST(Rahmen, KlientadresseNurUeberVertrauteProxys) {
    struct Fall {
        const char* name;
        std::string konfiguration;
        std::string erwartet;
    };
    for (const Fall& fall :
         {Fall{"OhneListe", "{}", "192.0.2.1"},
          Fall{"AndererProxy", R"({"vertraute_proxys": ["192.0.2.9"]})", "192.0.2.1"},
          Fall{"VertrauterProxy", R"({"vertraute_proxys": ["192.0.2.1"]})", "198.51.100.7"}}) {
        SCOPED_TRACE(fall.name);
        TempOrdner ordner;
        const auto web = test::testWebordner(ordner);
        auto konfiguration = *jsonLesen(fall.konfiguration);
        // Points the data folder into the temp folder so that the written config stays valid.
        konfiguration["datenordner"] = (ordner / "daten").string();
        test::schreibe(web / "config.json", konfiguration.dump());
        const Rahmen rahmen(web, test::testAktionen());
        Anfrage anfrage;
        anfrage.methode = "POST";
        anfrage.peer = "192.0.2.1";
        anfrage.kopfzeilen = angemeldet("b1", {{"X-Nevlo-Mail", "1"},
                                               {"X-Forwarded-For", "10.9.9.9, 198.51.100.7"},
                                               {"X-Forwarded-Proto", "https"}});
        anfrage.koerper = R"({"aktion":"testEcho"})";
        const std::string koerper = rahmen.bearbeite(anfrage).koerper;
        auto umschlag = jsonLesen(koerper);
        ASSERT_TRUE(umschlag && umschlag->contains("klient")) << koerper;
        EXPECT_EQ((*umschlag)["klient"], fall.erwartet);
        EXPECT_EQ((*umschlag)["https"], true);
    }
}

// Status 500 with an empty body, while stderr names the failing action.
TEST(Rahmen, UnerwarteterFehlerVerraetNichts) {
    TempOrdner ordner;
    const Rahmen rahmen(test::testWebordner(ordner), test::testAktionen());
    Anfrage anfrage;
    anfrage.methode = "POST";
    anfrage.kopfzeilen = mitKopf;
    anfrage.koerper = R"({"aktion":"testFehler"})";
    testing::internal::CaptureStderr();
    const Antwort antwort = rahmen.bearbeite(anfrage);
    const std::string protokoll = testing::internal::GetCapturedStderr();
    EXPECT_EQ(antwort.status, 500);
    EXPECT_EQ(antwort.koerper, "");
    EXPECT_EQ(antwort.kopf("Cache-Control"), "no-store");
    EXPECT_THAT(protokoll, testing::HasSubstr("testFehler"));
}

// A truncated config.json gives 500, and no data folder is created in the web folder as a
// fallback.
TEST(Rahmen, KaputteKonfigurationIstEinServerfehler) {
    TempOrdner ordner;
    const auto web = test::testWebordner(ordner);
    test::schreibe(web / "config.json", "{\"datenordner\": ");
    const Rahmen rahmen(web, test::testAktionen());
    Anfrage anfrage;
    anfrage.methode = "POST";
    anfrage.kopfzeilen = mitKopf;
    anfrage.koerper = R"({"aktion":"testText"})";
    testing::internal::CaptureStderr();
    EXPECT_EQ(rahmen.bearbeite(anfrage).status, 500);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(web / "daten")) << "no data folder guessed";
}

// Even an empty Anfrage creates all three folders with owner-only rights (0700).
TEST(Rahmen, JedeAnfrageBereitetDenDatenordnerVor) {
    TempOrdner ordner;
    const Rahmen rahmen(test::testWebordner(ordner), test::testAktionen());
    rahmen.bearbeite(Anfrage{});
    for (const char* name : {"sitzungen", "sperren", "kopplung"}) {
        const auto status = std::filesystem::status(ordner / "daten" / name);
        EXPECT_EQ(status.type(), std::filesystem::file_type::directory) << name;
        EXPECT_EQ(status.permissions(), std::filesystem::perms::owner_all) << name;
    }
}

// A name may be registered only once, at any level; names starting with "admin" belong to
// Verwaltung, and Verwaltung accepts only such names.
TEST(Aktionstabelle, DoppelteNamenUndFalscheStufenSindProgrammierfehler) {
    Aktionstabelle tabelle;
    const Aktion nichts = [](Kontext&) { return Antwort::erfolg(); };
    tabelle.registriere(Stufe::OhneSitzung, "info", nichts);
    EXPECT_THROW(tabelle.registriere(Stufe::Angemeldet, "info", nichts), std::logic_error);
    EXPECT_THROW(tabelle.registriere(Stufe::Angemeldet, "adminX", nichts), std::logic_error);
    EXPECT_THROW(tabelle.registriere(Stufe::Verwaltung, "keinAdmin", nichts), std::logic_error);
}

}  // namespace
}  // namespace nevlo

// Sign-in, registration and the session check through the frame, in-process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Fehlversuche.h"

#include "aktionen/Aktionen.h"
#include "grundlagen/Zeit.h"
#include "hilfen/Testhilfen.h"
#include "rahmen/Rahmen.h"

namespace nevlo {
namespace {

using testing::HasSubstr;

class Anmeldung : public testing::Test {
protected:
    // Resets the clock offset after each test, so the 901-second jump in the lockout test cannot
    // carry over into later tests.
    ~Anmeldung() override { setzeUhrVersatz(0); }

    // The outcome of one request: the HTTP status, the answer body parsed as JSON, and the session
    // cookie as `name=value`.
    struct Ergebnis {
        int status;
        Json umschlag;
        std::string cookie;  // the Set-Cookie value, if any
    };

    // Builds a POST with the X-Nevlo-Mail header, an optional Cookie and the given peer address,
    // and runs it through the frame in-process without a socket. A body that does not parse gives
    // an empty Json. The cookie keeps only the text before the first `;`, so `nevlomail=ab12;
    // Path=/` becomes `nevlomail=ab12`. Without a Set-Cookie header the result is empty.
    Ergebnis sende(const Json& eingabe, const std::string& cookie = "",
                   const std::string& adresse = "192.0.2.10", Kopfzeilen kopf = {}) const {
        Anfrage anfrage;
        anfrage.methode = "POST";
        anfrage.peer = adresse;
        anfrage.kopfzeilen = std::move(kopf);
        anfrage.kopfzeilen.emplace("X-Nevlo-Mail", "1");
        if (!cookie.empty()) anfrage.kopfzeilen.emplace("Cookie", cookie);
        anfrage.koerper = eingabe.dump();
        const Antwort antwort = rahmen_.bearbeite(anfrage);
        const std::string gesetzt = antwort.kopf("Set-Cookie");
        return {antwort.status, jsonLesen(antwort.koerper).value_or(Json()),
                gesetzt.substr(0, gesetzt.find(';'))};
    }

    Ergebnis registriere(const std::string& name, const std::string& kennwort = "kennwort1") const {
        return sende({{"aktion", "registrieren"}, {"name", name}, {"kennwort", kennwort}});
    }

    // The declaration order is needed: members are built in this order, so `web_` needs `ordner_`
    // to exist first and `rahmen_` needs `web_`.
    test::TempOrdner ordner_;
    std::filesystem::path web_ = test::testWebordner(ordner_);
    Rahmen rahmen_{web_, alleAktionen()};
};

TEST_F(Anmeldung, ErsterWirdAdministratorUndBleibtAngemeldet) {
    // With no users yet, `info` reports that the next registration is the first.
    const auto leer = sende({{"aktion", "info"}});
    EXPECT_EQ(leer.umschlag["ersterBenutzer"], true);
    EXPECT_EQ(leer.umschlag["angemeldet"], false);
    EXPECT_EQ(leer.umschlag["version"], "1.4.2");

    // The surrounding spaces must be removed before the name is stored and shown.
    const auto erste = registriere("  Anna  ");
    ASSERT_EQ(erste.status, 200) << erste.umschlag;
    EXPECT_EQ(erste.umschlag["benutzer"]["name"], "Anna") << "name trimmed";
    EXPECT_EQ(erste.umschlag["benutzer"]["admin"], true);
    EXPECT_THAT(erste.cookie, testing::StartsWith("nevlomail="));

    const auto zweite = registriere("Bert");
    EXPECT_EQ(zweite.umschlag["benutzer"]["admin"], false);
    const auto info = sende({{"aktion", "info"}}, erste.cookie);
    EXPECT_EQ(info.umschlag["angemeldet"], true);
    EXPECT_EQ(info.umschlag["benutzer"]["id"], erste.umschlag["benutzer"]["id"]);

    // Names are compared without regard to case, so `anna` clashes with the stored `Anna`, and
    // `nameFrei` gives the same answer for `ANNA`.
    EXPECT_EQ(registriere("anna").umschlag["fehler"],
              "Dieser Benutzername ist schon vergeben. Bitte einen anderen wählen.");
    EXPECT_EQ(registriere("Ca", "kennwort1").umschlag["fehler"],
              "Der Benutzername muss mindestens 3 Zeichen haben");
    // A four-character password is refused with 400, before any user is created.
    EXPECT_EQ(registriere("Carla", "kurz").status, 400);
    const auto frei = sende({{"aktion", "nameFrei"}, {"name", "ANNA"}});
    EXPECT_EQ(frei.umschlag["frei"], false);
}

TEST_F(Anmeldung, GeschlosseneRegistrierung) {
    registriere("Anna");
    // Writes the settings file straight into the data folder between requests. The next
    // registration must already see `registrierung: false`.
    test::schreibe(ordner_ / "daten" / "einstellungen.json", R"({"registrierung": false})");
    const auto zu = registriere("Bert");
    EXPECT_EQ(zu.status, 403);
    EXPECT_EQ(zu.umschlag["fehler"], "Neue Benutzer kann hier nur der Administrator anlegen");
    EXPECT_EQ(sende({{"aktion", "info"}}).umschlag["registrierung"], false);
}

TEST_F(Anmeldung, FehlversucheFuehrenZuPuzzleUndSperre) {
    registriere("Anna");
    const Json falsch = {{"aktion", "anmelden"}, {"name", "anna"}, {"kennwort", "falsch123"}};
    // One wrong password does not yet ask for the puzzle, and `anmeldePruefung` still reports it
    // as not needed.
    EXPECT_EQ(sende(falsch).umschlag["puzzle"], false);
    EXPECT_EQ(sende({{"aktion", "anmeldePruefung"}}).umschlag["noetig"], false);
    sende(falsch);
    // The third failure from the same address switches the puzzle on. `zeichen` is what the client
    // then needs to solve it.
    const auto dritter = sende(falsch);
    EXPECT_EQ(dritter.status, 401);
    EXPECT_EQ(dritter.umschlag["puzzle"], true);

    const auto pruefung = sende({{"aktion", "anmeldePruefung"}});
    EXPECT_EQ(pruefung.umschlag["noetig"], true);
    EXPECT_TRUE(pruefung.umschlag.contains("zeichen"));
    const auto ohnePuzzle =
        sende({{"aktion", "anmelden"}, {"name", "anna"}, {"kennwort", "kennwort1"}});
    EXPECT_EQ(ohnePuzzle.status, 401);
    EXPECT_EQ(ohnePuzzle.umschlag["fehler"], "Bitte zuerst das Puzzleteil in die Lücke schieben.");
    EXPECT_EQ(sende({{"aktion", "anmelden"}, {"name", "anna"}, {"kennwort", "kennwort1"}}, "",
                    "192.0.2.99")
                  .status,
              200)
        << "another address is not affected";

    // Parallel wrong guesses all count; the eighth locks the address for every checking action.
    std::vector<std::thread> faeden;
    // Five threads send wrong puzzle answers at the same time. Each one must add to the count even
    // though they race.
    for (int i = 0; i < 5; ++i) {
        faeden.emplace_back([&] {
            sende({{"aktion", "pruefPuzzle"}, {"zeichen", "x"}, {"x", 1}});
        });
    }
    for (auto& faden : faeden)
        faden.join();
    // Once locked, sign-in, registration and the puzzle check all answer 429 with the same
    // message.
    for (const Json& aktion :
         {Json{{"aktion", "anmelden"}, {"name", "anna"}, {"kennwort", "kennwort1"}},
          Json{{"aktion", "registrieren"}, {"name", "Neu"}, {"kennwort", "kennwort1"}},
          Json{{"aktion", "pruefPuzzle"}}}) {
        const auto gesperrt = sende(aktion);
        EXPECT_EQ(gesperrt.status, 429) << aktion;
        EXPECT_EQ(gesperrt.umschlag["fehler"],
                  "Zu viele Fehlversuche. Bitte in 15 Minuten erneut versuchen.");
    }
    // 901 seconds is one second past the 15 minutes (900 s) in the message, so the lock must have
    // expired.
    setzeUhrVersatz(901);
    EXPECT_NE(sende({{"aktion", "anmelden"}, {"name", "anna"}, {"kennwort", "x"}}).status, 429);
}

// Ten simultaneous wrong passwords from a fresh address; the stored count is compared with the
// number of answers that said "wrong".
TEST_F(Anmeldung, ParalleleFalscheKennwoerterZaehlenAlle) {
    registriere("Anna");
    // Guesses that start before the third failure is stored all reach the password check; every
    // one that was answered "wrong" must be counted.
    std::atomic<int> falsch{0};
    std::vector<std::thread> faeden;
    for (int i = 0; i < 10; ++i) {
        faeden.emplace_back([&] {
            const auto antwort =
                sende({{"aktion", "anmelden"}, {"name", "anna"}, {"kennwort", "falsch123"}}, "",
                      "198.51.100.20");
            // Only answers that reached the password check are counted here. Answers refused by
            // the puzzle or the lock give a different message.
            if (antwort.umschlag["fehler"] == "Benutzername oder Kennwort falsch") ++falsch;
        });
    }
    for (auto& faden : faeden)
        faden.join();
    // Reads the failure count straight from the data folder. A lost update between threads would
    // leave it below `falsch`.
    EXPECT_EQ(Fehlversuche(Datenordner(ordner_ / "daten"), "198.51.100.20").anzahl(),
              falsch.load());
    // The lock is only expected if enough threads were actually answered "wrong". Otherwise fewer
    // failures were stored.
    if (falsch.load() >= Fehlversuche::sperreAb) {
        EXPECT_EQ(sende({{"aktion", "anmelden"}}, "", "198.51.100.20").status, 429);
    }
}

TEST_F(Anmeldung, SitzungspruefungAbmeldenUndKennwort) {
    const auto anna = registriere("Anna");
    const std::string id = anna.umschlag["benutzer"]["id"];
    const auto aendern = [&](const std::string& alt, const std::string& neu) {
        return sende({{"aktion", "kennwortAendern"}, {"alt", alt}, {"neu", neu}}, anna.cookie);
    };
    // A new password that is too short is refused with 400 even when the old one is correct.
    EXPECT_EQ(aendern("kennwort1", "kurz").status, 400);
    EXPECT_EQ(aendern("falsch123", "kennwort2").umschlag["fehler"],
              "Das bisherige Kennwort stimmt nicht");
    EXPECT_EQ(aendern("kennwort1", "kennwort2").status, 200);
    // Changing the password leaves existing sessions signed in.
    EXPECT_EQ(sende({{"aktion", "info"}}, anna.cookie).umschlag["angemeldet"], true)
        << "sessions stay valid";

    // Without a cookie the action needs a session and answers 401.
    EXPECT_EQ(sende({{"aktion", "kennwortAendern"}}, "", "192.0.2.10").status, 401);
    // The X-Nevlo-Benutzer header names a user other than the session's. The answer is 409 with
    // `wechsel` set, not a normal error.
    const auto wechsel = sende({{"aktion", "kennwortAendern"}}, anna.cookie, "192.0.2.10",
                               {{"X-Nevlo-Benutzer", "0000000000000000"}});
    EXPECT_EQ(wechsel.status, 409);
    EXPECT_EQ(wechsel.umschlag["wechsel"], true);

    const auto ab = sende({{"aktion", "abmelden"}}, anna.cookie);
    // Sign-out sends the cookie name with an empty value.
    EXPECT_EQ(ab.cookie, "nevlomail=");
    EXPECT_EQ(sende({{"aktion", "kennwortAendern"}}, anna.cookie).status, 401);
    // Signing in again with a differently cased name and the new password gives back the same user
    // id.
    EXPECT_EQ(sende({{"aktion", "anmelden"}, {"name", "ANNA"}, {"kennwort", "kennwort2"}})
                  .umschlag["benutzer"]["id"],
              id);
}

}  // namespace
}  // namespace nevlo

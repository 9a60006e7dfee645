/*
 * Exercises Benutzerspeicher on a temporary Datenordner: name and password rules, case-insensitive
 * names, sign-in errors, the stored record checked by outside Python libraries, password change
 * versus reset, verzeichnis.json as the list of users, the public view, and concurrent creation
 * and edits. Each test builds its own Speicher. Records are found as benutzer/<id>.json, and the
 * directory file maps names to ids. Several tests write or read those files directly to check what
 * the store keeps on disk.
 */
#include "Benutzer.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Verpackung.h"
#include "grundlagen/Fehler.h"
#include "grundlagen/Text.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

// Field order matters: daten takes ordner's path and speicher takes daten, so each field must be
// declared after the one it uses.
struct Speicher {
    test::TempOrdner ordner;
    Datenordner daten{ordner.pfad()};
    Benutzerspeicher speicher{daten};
};

// Lets the name length be set in characters while the byte count differs; for example, 40 copies
// of "ä" are 80 bytes.
std::string wiederhole(std::string_view teil, int anzahl) {
    std::string text;
    for (int i = 0; i < anzahl; ++i)
        text += teil;
    return text;
}

// namePruefen returns a message for a bad name and nothing for a good one. Forty "ä" pass and
// forty-one fail, so the limit counts characters, not bytes. "ab" is too short. A space, "@" and
// the byte 0xff, which is never valid UTF-8, are refused. Non-Latin letters and digits pass.
// "windows-pc" is refused in any letter case, while "windowspc" passes.
TEST(Benutzer, NamensregelnZaehlenZeichen) {
    struct Fall {
        std::string name;
        bool gut;
    };
    for (const Fall& fall : {Fall{"Anna", true}, Fall{"ab", false}, Fall{"a.b_c-d", true},
                             Fall{wiederhole("ä", 40), true}, Fall{wiederhole("ä", 41), false},
                             Fall{"Jürgen Groß", false}, Fall{"日本語", true}, Fall{"١٢٣", true},
                             Fall{"a@b", false}, Fall{"ab\xff", false}, Fall{"windows-pc", false},
                             Fall{"WINDOWS-pc", false}, Fall{"windowspc", true}}) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(!Benutzerspeicher::namePruefen(fall.name).has_value(), fall.gut);
    }
    // Eight two-byte characters pass, so the minimum of 8 also counts characters; seven digits
    // produce the message.
    EXPECT_FALSE(Benutzerspeicher::kennwortPruefen("äöüäöüäö")) << "8 characters, 16 bytes";
    EXPECT_EQ(Benutzerspeicher::kennwortPruefen("1234567"),
              "Das Kennwort muss mindestens 8 Zeichen haben");
}

// A name that differs only in letter case is refused, including non-ASCII letters. Signing in as
// "ANNA" returns the stored spelling and the same master key that anlegen returned.
TEST(Benutzer, NamenOhneRuecksichtAufGrossschreibung) {
    Speicher s;
    const auto anna = s.speicher.anlegen("Anna", "kennwort1", Benutzerspeicher::Admin::Nein);
    EXPECT_THROW(s.speicher.anlegen("anna", "kennwort2", Benutzerspeicher::Admin::Nein),
                 BenutzerFehler);
    s.speicher.anlegen("ÄNNE", "kennwort2", Benutzerspeicher::Admin::Nein);
    EXPECT_THROW(s.speicher.anlegen("änne", "kennwort2", Benutzerspeicher::Admin::Nein),
                 BenutzerFehler)
        << "Unicode lower case";
    const auto angemeldet = s.speicher.anmelden("ANNA", "kennwort1");
    EXPECT_EQ(angemeldet.benutzer.name(), "Anna");
    EXPECT_EQ(angemeldet.hauptschluessel, anna.hauptschluessel);
    EXPECT_FALSE(s.speicher.nameFrei("aNNa"));
}

// Berta is locked in every case, yet a wrong password gives the same message as an unknown user;
// the lock is reported only once the password is right.
TEST(Benutzer, AnmeldefehlerVerratenNichts) {
    Speicher s;
    const auto berta = s.speicher.anlegen("Berta", "kennwort1", Benutzerspeicher::Admin::Nein);
    s.speicher.aendern(berta.benutzer.id(), [](Benutzer& b) { b.daten()["gesperrt"] = true; });
    struct Fall {
        const char* name;
        const char* kennwort;
        const char* fehler;
    };
    for (const Fall& fall : {Fall{"Berta", "falsch123", "Benutzername oder Kennwort falsch"},
                             Fall{"Niemand", "kennwort1", "Benutzername oder Kennwort falsch"},
                             Fall{"Berta", "kennwort1", "Dieses Benutzerkonto ist gesperrt"}}) {
        SCOPED_TRACE(std::string(fall.name) + "/" + fall.kennwort);
        try {
            s.speicher.anmelden(fall.name, fall.kennwort);
            ADD_FAILURE() << "signed in";
        } catch (const BenutzerFehler& fehler) {
            EXPECT_STREQ(fehler.what(), fall.fehler);
        }
    }
}

// The stored record is checked with independent libraries. An Argon2id key derived from the
// password and salz (opslimit 2, 64 MiB) opens hauptschluessel, using its d and n fields with
// SecretBox. The kennwort field is checked with bcrypt.
TEST(Benutzer, DatensatzMitUnabhaengigenOrakeln) {
    Speicher s;
    const auto angelegt = s.speicher.anlegen("Clara", "Kennwört123", Benutzerspeicher::Admin::Ja);
    const std::string datei = (s.ordner / "benutzer" / (angelegt.benutzer.id() + ".json")).string();
    // python3-nacl derives the password key with Argon2id and opens the master key; bcrypt
    // checks the verifier.
    test::Prozess python(
        {"/usr/bin/python3", "-c",
         "import json,sys,base64,bcrypt,nacl.pwhash,nacl.secret\n"
         "r=json.load(open(sys.argv[1])); k='Kennwört123'.encode()\n"
         "key=nacl.pwhash.argon2id.kdf(32,k,base64.b64decode(r['salz']),opslimit=2,"
         "memlimit=67108864)\n"
         "h=nacl.secret.SecretBox(key).decrypt(base64.b64decode(r['hauptschluessel']['d']),"
         "base64.b64decode(r['hauptschluessel']['n']))\n"
         "print(h.hex(), bcrypt.checkpw(k, r['kennwort'].encode()))",
         datei});
    // The output must be the master key from anlegen in hex followed by True, so both the
    // decryption and the bcrypt check agree with the store.
    EXPECT_EQ(python.restlicheAusgabe(), hex(angelegt.hauptschluessel) + " True\n");
    const std::string text = test::lies(datei);
    // The search includes the space after the colon, which only appears in pretty-printed JSON.
    EXPECT_NE(text.find("\"admin\": true"), std::string::npos) << "pretty-printed";
}

// After a password change, the master key stays the same, so the account password wrapped with
// verpacken still opens. After a reset, there is a new key, the wrapped account password is null
// and sicherung is gone.
TEST(Benutzer, KennwortAendernBehaeltSchluesselZuruecksetzenNicht) {
    Speicher s;
    const auto dora = s.speicher.anlegen("Dora", "kennwort1", Benutzerspeicher::Admin::Nein);
    const std::string id = dora.benutzer.id();
    s.speicher.aendern(id, [&](Benutzer& b) {
        b.daten()["konten"] = Json::array(
            {{{"id", "a1"}, {"kennwort", verpacken("imap-geheim", dora.hauptschluessel)}}});
        b.daten()["sicherung"] = {{"an", true}};
        b.daten()["gemeinsameEinstellungen"] = {{"design", "dunkel"}};
    });

    // A wrong current password throws; the sign-in with kennwort2 afterwards shows that the
    // correct one went through.
    EXPECT_THROW(s.speicher.kennwortAendern(id, "falsch123", "kennwort2"), BenutzerFehler);
    s.speicher.kennwortAendern(id, "kennwort1", "kennwort2");
    const auto nachAenderung = s.speicher.anmelden("dora", "kennwort2");
    EXPECT_EQ(nachAenderung.hauptschluessel, dora.hauptschluessel);
    EXPECT_EQ(Benutzerspeicher::kontoKennwort(nachAenderung.benutzer.konten()[0],
                                              nachAenderung.hauptschluessel),
              "imap-geheim");
    EXPECT_EQ(nachAenderung.benutzer.alsJson()["gemeinsameEinstellungen"]["design"], "dunkel")
        << "fields of other areas survive";

    const Bytes neu = s.speicher.kennwortZuruecksetzen(id, "kennwort3");
    EXPECT_NE(neu, dora.hauptschluessel);
    const auto nachReset = s.speicher.anmelden("dora", "kennwort3");
    EXPECT_EQ(nachReset.hauptschluessel, neu);
    EXPECT_TRUE(nachReset.benutzer.konten()[0]["kennwort"].is_null());
    EXPECT_FALSE(nachReset.benutzer.alsJson().contains("sicherung"));
    // Resetting an id that has no record throws BenutzerFehler.
    EXPECT_THROW(s.speicher.kennwortZuruecksetzen("0000000000000000", "kennwort4"), BenutzerFehler);
}

// The list comes back with Anton before emil, even though emil was created first.
TEST(Benutzer, VerzeichnisIstDieListe) {
    Speicher s;
    const auto emil = s.speicher.anlegen("emil", "kennwort1", Benutzerspeicher::Admin::Nein);
    const auto anton = s.speicher.anlegen("Anton", "kennwort1", Benutzerspeicher::Admin::Nein);
    std::vector<std::string> namen;
    for (const auto& b : s.speicher.alle())
        namen.push_back(b.name());
    EXPECT_EQ(namen, (std::vector<std::string>{"Anton", "emil"}));

    // After renaming, the old name is free again, a case-variant of another user's name is
    // refused, and sign-in works with the new name.
    s.speicher.umbenennen(emil.benutzer.id(), "Emilia");
    EXPECT_TRUE(s.speicher.nameFrei("emil"));
    EXPECT_THROW(s.speicher.umbenennen(emil.benutzer.id(), "ANTON"), BenutzerFehler);
    EXPECT_EQ(s.speicher.anmelden("emilia", "kennwort1").benutzer.id(), emil.benutzer.id());

    // A record without a directory entry does not count.
    test::schreibe(s.ordner / "benutzer" / "verzeichnis.json",
                   Json{{"emilia", emil.benutzer.id()}}.dump());
    // verzeichnis.json now lists only emilia, so Anton's record file still exists but is neither
    // listed nor able to sign in.
    EXPECT_EQ(s.speicher.alle().size(), 1u);
    EXPECT_THROW(s.speicher.anmelden("Anton", "kennwort1"), BenutzerFehler);

    // The count drops to 0 because Anton was already missing from the directory, yet laden by id
    // still reads Anton's file.
    s.speicher.loeschen(emil.benutzer.id());
    EXPECT_EQ(s.speicher.anzahl(), 0u);
    EXPECT_FALSE(s.speicher.laden(emil.benutzer.id()));
    EXPECT_TRUE(s.speicher.laden(anton.benutzer.id())) << "only the directory entry was gone";
    // An id that contains path parts throws invalid_argument.
    EXPECT_THROW(s.speicher.laden("../verzeichnis"), std::invalid_argument);
}

// oeffentlich turns konten into its count, gives zuletzt as 0 when it is missing, passes ersatz
// through, and leaves out kennwort, salz and hauptschluessel. Once the ersatz address is empty,
// ersatz becomes null.
TEST(Benutzer, OeffentlicheSichtOhneGeheimnisse) {
    Speicher s;
    const auto ida = s.speicher.anlegen("Ida", "kennwort1", Benutzerspeicher::Admin::Ja);
    auto benutzer = s.speicher.aendern(ida.benutzer.id(), [](Benutzer& b) {
        b.daten()["konten"] = Json::array({Json::object(), Json::object()});
        b.daten()["ersatz"] = {{"adresse", "ida@example.org"}, {"bestaetigt", true}};
        b.daten().erase("zuletzt");
    });
    const Json sicht = benutzer->oeffentlich();
    EXPECT_EQ(sicht["konten"], 2);
    EXPECT_EQ(sicht["zuletzt"], 0);
    EXPECT_EQ(sicht["ersatz"], (Json{{"adresse", "ida@example.org"}, {"bestaetigt", true}}));
    for (const char* geheim : {"kennwort", "salz", "hauptschluessel"}) {
        EXPECT_FALSE(sicht.contains(geheim)) << geheim;
    }
    benutzer = s.speicher.aendern(ida.benutzer.id(),
                                  [](Benutzer& b) { b.daten()["ersatz"]["adresse"] = ""; });
    EXPECT_TRUE(benutzer->oeffentlich()["ersatz"].is_null());
}

// Six threads register at the same moment with WennErster. Exactly one may become admin, so the
// check for being first and the creation must not interleave.
TEST(Benutzer, ParalleleErstregistrierungenErgebenEinenAdministrator) {
    Speicher s;
    std::vector<std::thread> faeden;
    for (int i = 0; i < 6; ++i) {
        faeden.emplace_back([&s, i] {
            s.speicher.anlegen("nutzer" + std::to_string(i), "kennwort1",
                               Benutzerspeicher::Admin::WennErster);
        });
    }
    for (auto& faden : faeden)
        faden.join();
    int administratoren = 0;
    for (const auto& b : s.speicher.alle())
        administratoren += b.admin() ? 1 : 0;
    EXPECT_EQ(s.speicher.anzahl(), 6u);
    EXPECT_EQ(administratoren, 1);
}

// 8 threads each make 10 edits. The counter reaching 80 shows that each read-modify-write in
// aendern sees the previous one. Each feldI ends at 9, the last value of j.
TEST(Benutzer, ParalleleAenderungenGehenNichtVerloren) {
    Speicher s;
    const auto id =
        s.speicher.anlegen("Zaehler", "kennwort1", Benutzerspeicher::Admin::Nein).benutzer.id();
    std::vector<std::thread> faeden;
    for (int i = 0; i < 8; ++i) {
        faeden.emplace_back([&s, &id, i] {
            for (int j = 0; j < 10; ++j) {
                s.speicher.aendern(id, [&](Benutzer& b) {
                    b.daten()["zaehler"] = b.daten().value("zaehler", 0) + 1;
                    b.daten()["feld" + std::to_string(i)] = j;
                });
            }
        });
    }
    for (auto& faden : faeden)
        faden.join();
    const auto benutzer = s.speicher.laden(id);
    EXPECT_EQ(benutzer->alsJson()["zaehler"], 80);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(benutzer->alsJson()["feld" + std::to_string(i)], 9);
}

}  // namespace
}  // namespace nevlo

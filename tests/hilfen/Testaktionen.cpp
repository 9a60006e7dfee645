/*
 * Builds an action table that only the test program uses. Some actions throw each kind of failure.
 * One returns awkward text. One hands back a deferred task that waits for a file. One echoes the
 * request. A session check reads the signed-in user from a request header, and the Angemeldet and
 * Verwaltung actions go through it.
 */
#include <chrono>
#include <thread>

#include "grundlagen/Datei.h"
#include "grundlagen/Fehler.h"
#include "hilfen/Testhilfen.h"

namespace nevlo::test {

namespace {

// The follow-up task checks for "weiter" every 50 ms, 400 times at most, so it gives up after
// about 20 seconds without writing "fertig". The folder path is captured by value, so the task
// does not refer to kontext.
Antwort mitNacharbeit(Kontext& kontext) {
    Antwort antwort = Antwort::erfolg();
    antwort.nacharbeit = [ordner = kontext.datenordner.pfad()] {
        for (int versuch = 0; versuch < 400; ++versuch) {
            if (std::filesystem::exists(ordner / "weiter")) {
                schreibeGanzeDatei(ordner / "fertig", "fertig");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    return antwort;
}

// Reads the header as "<id>" or "<id>,admin". With no comma, substr(0, npos) takes the whole value
// as the id, and admin stays false. For example, "u1,admin" gives id "u1" with admin true, and
// "u1,x" gives admin false. An empty or missing header gives nullopt, which means no session.
std::optional<Anmeldung> testSitzung(Kontext& kontext) {
    const std::string wert = kontext.anfrage.kopf("X-Test-Sitzung");
    if (wert.empty()) return std::nullopt;
    const auto komma = wert.find(',');
    Anmeldung anmeldung;
    anmeldung.benutzerId = wert.substr(0, komma);
    anmeldung.admin = komma != std::string::npos && wert.substr(komma + 1) == "admin";
    return anmeldung;
}

}  // namespace

Aktionstabelle testAktionen() {
    Aktionstabelle tabelle;
    tabelle.registriere(Stufe::OhneSitzung, "testNacharbeit", mitNacharbeit);
    tabelle.registriere(Stufe::OhneSitzung, "testFehler", [](Kontext&) -> Antwort {
        // A plain std::runtime_error, not one of the project's own failure types.
        throw std::runtime_error("geheimes Detail /etc/passwd");
    });
    tabelle.registriere(Stufe::OhneSitzung, "testBenutzerFehler", [](Kontext&) -> Antwort {
        throw BenutzerFehler("Der Name ist vergeben.");
    });
    tabelle.registriere(Stufe::OhneSitzung, "testMailFehler", [](Kontext&) -> Antwort {
        throw ImapFehler("Der Mailserver antwortet nicht.");
    });
    tabelle.registriere(Stufe::OhneSitzung, "testText", [](Kontext&) {
        return Antwort::erfolg({{"text", "gr\xc3\xbc\xc3\x9f \xff/x"}, {"leer", Json::object()}});
    });
    tabelle.setzeSitzungspruefung(testSitzung);
    tabelle.registriere(Stufe::Angemeldet, "testEcho", [](Kontext& kontext) {
        return Antwort::erfolg({{"eingabe", kontext.eingabe},
                                {"https", kontext.https},
                                {"klient", kontext.klientAdresse}});
    });
    tabelle.registriere(Stufe::Verwaltung, "adminTest", [](Kontext&) {
        return Antwort::erfolg({{"admin", true}});
    });
    return tabelle;
}

}  // namespace nevlo::test

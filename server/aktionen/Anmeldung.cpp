// Sign-in, registration, sign-out, the robot check and the session check of every signed-in
// request.
#include "Fehlversuche.h"
#include "Puzzle.h"
#include "aktionen/Aktionen.h"
#include "aktionen/Sitzungshilfen.h"
#include "grundlagen/Fehler.h"
#include "grundlagen/Text.h"

namespace nevlo {

namespace {

// Returns the user's id, admin flag and session, or nullopt when the request has no valid session.
// A renewed session adds its Set-Cookie header to the reply.
std::optional<Anmeldung> sitzungPruefen(Kontext& kontext) {
    const Benutzerspeicher speicher(kontext.datenordner);
    const Sitzungen sitzungen(kontext.datenordner, kontext.konfiguration, speicher);
    auto gefunden = sitzungen.lesen(sitzungsanfrage(kontext));
    if (!gefunden) return std::nullopt;
    if (gefunden->cookie) kontext.antwortKopfzeilen.emplace_back("Set-Cookie", *gefunden->cookie);
    Anmeldung anmeldung{gefunden->benutzer.id(), gefunden->benutzer.admin(), {}};
    // Stored in a std::any; readers take it back with any_cast<GeleseneSitzung&>, so the stored
    // type must stay GeleseneSitzung.
    anmeldung.sitzung = std::move(*gefunden);
    return anmeldung;
}

// Registered without a session, so it runs the check itself; with no session the record is built
// with no user.
Antwort info(Kontext& kontext) {
    auto anmeldung = sitzungPruefen(kontext);
    std::optional<Benutzer> benutzer;
    if (anmeldung) benutzer = std::any_cast<GeleseneSitzung&>(anmeldung->sitzung).benutzer;
    return Antwort::json(infoRecord(kontext, benutzer));
}

// The store is asked only when the name passes the format check. Both outcomes are a success reply
// carrying frei and the reason.
Antwort nameFrei(Kontext& kontext) {
    const std::string name(trimme(kontext.text("name")));
    std::string fehler = Benutzerspeicher::namePruefen(name).value_or("");
    if (fehler.empty() && !Benutzerspeicher(kontext.datenordner).nameFrei(name)) {
        fehler = "Dieser Benutzername ist schon vergeben. Bitte einen anderen wählen.";
    }
    return Antwort::erfolg({{"frei", fehler.empty()}, {"fehler", fehler}});
}

Antwort registrieren(Kontext& kontext) {
    // A locked address is refused before any name or password is looked at.
    if (Fehlversuche(kontext.datenordner, kontext.klientAdresse).gesperrt()) {
        return zuVieleFehlversuche();
    }
    const Benutzerspeicher speicher(kontext.datenordner);
    // The setting defaults to true, and it is ignored while the store is empty, so the first user
    // can always register.
    if (speicher.anzahl() > 0 && !kontext.einstellungen.value("registrierung", true)) {
        return Antwort::fehler("Neue Benutzer kann hier nur der Administrator anlegen", 403);
    }
    const std::string name(trimme(kontext.text("name")));
    const std::string kennwort = kontext.text("kennwort");
    if (auto fehler = Benutzerspeicher::namePruefen(name)) return Antwort::fehler(*fehler);
    if (auto fehler = Benutzerspeicher::kennwortPruefen(kennwort)) return Antwort::fehler(*fehler);
    // The first user becomes administrator, decided under the store lock.
    const auto angelegt = speicher.anlegen(name, kennwort, Benutzerspeicher::Admin::WennErster);
    return mitNeuerSitzung(kontext, angelegt);
}

// Whether system mails can go out (needed to offer password recovery).
bool kannSystemmailSenden(const Konfiguration& konfiguration) {
    // Both "adresse" and "server" must be non-empty for recovery mails to be offered.
    const Json& absender = konfiguration.wert("postfach")["absender"];
    return absender.is_object() && !absender.value("adresse", std::string()).empty() &&
           !absender.value("server", std::string()).empty();
}

Antwort anmeldePruefung(Kontext& kontext) {
    Json antwort = {{"vergessen", kannSystemmailSenden(kontext.konfiguration)}, {"noetig", false}};
    // Once failures reach puzzleAb, the puzzle form's fields are merged into the same reply.
    if (Fehlversuche(kontext.datenordner, kontext.klientAdresse).anzahl() >=
        Fehlversuche::puzzleAb) {
        antwort["noetig"] = true;
        antwort.update(Puzzle(kontext.datenordner, kontext.konfiguration).formular());
    }
    return Antwort::erfolg(std::move(antwort));
}

Antwort pruefPuzzle(Kontext& kontext) {
    const Fehlversuche fehlversuche(kontext.datenordner, kontext.klientAdresse);
    if (fehlversuche.gesperrt()) return zuVieleFehlversuche();
    const auto x = kontext.eingabe.find("x");
    // A missing or non-numeric "x" becomes -1.
    const int position = x != kontext.eingabe.end() && x->is_number() ? x->get<int>() : -1;
    switch (Puzzle(kontext.datenordner, kontext.konfiguration)
                .pruefen(kontext.text("zeichen"), position)) {
        case Puzzle::Ergebnis::Ok:
            return Antwort::erfolg({{"ergebnis", "ok"}});
        case Puzzle::Ergebnis::Daneben:
            return Antwort::erfolg({{"ergebnis", "daneben"}});
        // Only Neu counts as a failed attempt; Ok and Daneben reply without touching the counter.
        case Puzzle::Ergebnis::Neu:
            break;
    }
    fehlversuche.fehlversuch();
    return Antwort::erfolg({{"ergebnis", "neu"}});
}

Antwort anmelden(Kontext& kontext) {
    const Fehlversuche fehlversuche(kontext.datenordner, kontext.klientAdresse);
    if (fehlversuche.gesperrt()) return zuVieleFehlversuche();
    // The puzzle is demanded only at or above the threshold, and the answer is redeemed before the
    // password is checked.
    if (fehlversuche.anzahl() >= Fehlversuche::puzzleAb &&
        !Puzzle(kontext.datenordner, kontext.konfiguration)
             .einloesen(kontext.text("zeichen"), kontext.text("antwort"))) {
        return Antwort::fehler("Bitte zuerst das Puzzleteil in die Lücke schieben.", 401,
                               {{"puzzle", true}});
    }
    const std::string name(trimme(kontext.text("name")));
    try {
        const auto angemeldet =
            Benutzerspeicher(kontext.datenordner).anmelden(name, kontext.text("kennwort"));
        return mitNeuerSitzung(kontext, angemeldet);
    } catch (const BenutzerFehler& fehler) {
        const int anzahl = fehlversuche.fehlversuch();
        return Antwort::fehler(fehler.what(), 401, {{"puzzle", anzahl >= Fehlversuche::puzzleAb}});
    }
}

// Registered without a session, so sign-out works even when the session is already void; the
// clearing cookie is always sent.
Antwort abmelden(Kontext& kontext) {
    const Benutzerspeicher speicher(kontext.datenordner);
    const Sitzungen sitzungen(kontext.datenordner, kontext.konfiguration, speicher);
    kontext.antwortKopfzeilen.emplace_back("Set-Cookie",
                                           sitzungen.abmelden(sitzungsanfrage(kontext)));
    return Antwort::erfolg();
}

Antwort kennwortAendern(Kontext& kontext) {
    const std::string neu = kontext.text("neu");
    // The new password is checked for form before the old one is verified.
    if (auto fehler = Benutzerspeicher::kennwortPruefen(neu)) return Antwort::fehler(*fehler);
    // sitzung(kontext) reads the session that sitzungPruefen stored, which holds because this
    // action is registered as Angemeldet.
    Benutzerspeicher(kontext.datenordner)
        .kennwortAendern(sitzung(kontext).benutzer.id(), kontext.text("alt"), neu);
    return Antwort::erfolg();
}

}  // namespace

void registriereAnmeldung(Aktionstabelle& tabelle) {
    tabelle.registriere(Stufe::OhneSitzung, "info", info);
    tabelle.registriere(Stufe::OhneSitzung, "nameFrei", nameFrei);
    tabelle.registriere(Stufe::OhneSitzung, "registrieren", registrieren);
    tabelle.registriere(Stufe::OhneSitzung, "anmeldePruefung", anmeldePruefung);
    tabelle.registriere(Stufe::OhneSitzung, "pruefPuzzle", pruefPuzzle);
    tabelle.registriere(Stufe::OhneSitzung, "anmelden", anmelden);
    tabelle.registriere(Stufe::OhneSitzung, "abmelden", abmelden);
    // sitzungPruefen becomes the table's session check; kennwortAendern is the only Angemeldet
    // action in this area.
    tabelle.setzeSitzungspruefung(sitzungPruefen);
    tabelle.registriere(Stufe::Angemeldet, "kennwortAendern", kennwortAendern);
}

}  // namespace nevlo

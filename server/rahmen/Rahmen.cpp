/*
 * Turns each request into exactly one answer. bearbeite loads the configuration and data folder
 * for every request, builds a Kontext and maps exceptions to a status: BenutzerFehler gives 400,
 * MailFehler 502, and anything else 500, with the cause only on standard error.
 * bearbeiteUngeschuetzt fills in the client address and HTTPS flag and enforces the custom-header
 * and GET rules. verteile then tries the action stages in a fixed order: without session, signed
 * in, admin prefix, update, mail. Headers collected in the Kontext are added whenever it was
 * built, and the API headers are added to every answer.
 */
#include "rahmen/Rahmen.h"

#include <iostream>
#include <optional>

#include "grundlagen/Fehler.h"
#include "grundlagen/Klientadresse.h"
#include "grundlagen/Krypto.h"
#include "grundlagen/Text.h"

namespace nevlo {

namespace {

constexpr std::string_view ungueltigeAnfrage = "Ungültige Anfrage";
constexpr std::string_view nurAdministratoren = "Nur für Administratoren";
constexpr std::string_view unbekannteAktion = "Unbekannte Aktion";

// HEAD counts as GET, so it needs no custom header and is likewise limited to the actions
// erlaubtPerGet names.
bool istGet(const Anfrage& anfrage) {
    return anfrage.methode == "GET" || anfrage.methode == "HEAD";
}

// The action as text, the way a loosely typed client may send it.
std::string aktionAus(const Json& eingabe) {
    // A numeric action such as 5 becomes the text "5" via dump. Booleans, null, arrays and objects
    // give the empty string.
    const auto eintrag = eingabe.find("aktion");
    if (eintrag == eingabe.end()) return {};
    if (eintrag->is_string()) return eintrag->get<std::string>();
    if (eintrag->is_number()) return eintrag->dump();
    return {};
}

void setzeApiKopfzeilen(Antwort& antwort) {
    antwort.setzeKopf("Cache-Control", "no-store");
    antwort.setzeKopf("X-Content-Type-Options", "nosniff");
    antwort.setzeKopf("Referrer-Policy", "no-referrer");
}

}  // namespace

Rahmen::Rahmen(std::filesystem::path webOrdner, Aktionstabelle tabelle)
    : webOrdner_(std::move(webOrdner)), tabelle_(std::move(tabelle)) {}

Antwort Rahmen::zuGross() {
    Antwort antwort = Antwort::fehler("Die Anfrage ist zu groß.", 413);
    // The body of a refused request is left unread, so this asks the client to end the connection.
    antwort.setzeKopf("Connection", "close");
    setzeApiKopfzeilen(antwort);
    return antwort;
}

bool Rahmen::erlaubtPerGet(std::string_view aktion) {
    return aktion == "anhang" || aktion == "sicherungAnhang" || aktion == "manifest";
}

Antwort Rahmen::bearbeite(const Anfrage& anfrage) const {
    // Declared outside the try so the handlers can still read kontext->aktion and its headers
    // after a failure. The Kontext holds references to konfiguration and datenordner, so both must
    // outlive it.
    std::optional<Konfiguration> konfiguration;
    std::optional<Datenordner> datenordner;
    std::optional<Kontext> kontext;
    std::string aktion;
    Antwort antwort;
    try {
        konfiguration = Konfiguration::lade(webOrdner_);
        datenordner.emplace(konfiguration->datenordner());
        datenordner->vorbereiten(webOrdner_);
        // The input is parsed while the Kontext is built. A failure there leaves kontext empty,
        // the log shows an empty action name and no collected headers are added.
        kontext.emplace(anfrage, *konfiguration, *datenordner, eingabeAus(anfrage));
        antwort = bearbeiteUngeschuetzt(anfrage, *kontext);
    } catch (const BenutzerFehler& fehler) {
        // The messages of BenutzerFehler and MailFehler reach the client; those of other
        // exceptions do not.
        antwort = Antwort::fehler(fehler.what(), 400);
    } catch (const MailFehler& fehler) {
        antwort = Antwort::fehler(fehler.what(), 502);
    } catch (const std::exception& fehler) {
        // For the administrator's log only; the client learns nothing about the cause.
        std::cerr << "nevlo-mail: unerwarteter Fehler bei Aktion \""
                  << (kontext ? kontext->aktion : std::string()) << "\": " << fehler.what()
                  << std::endl;
        antwort = Antwort::leer(500);
    } catch (...) {
        // Not an std::exception: still an answer, never a dead worker.
        std::cerr << "nevlo-mail: unbekannter Fehler bei Aktion \""
                  << (kontext ? kontext->aktion : std::string()) << "\"" << std::endl;
        antwort = Antwort::leer(500);
    }
    // Headers collected before a failure, such as a renewed session cookie, still go out with the
    // error answer.
    if (kontext) {
        for (auto& [name, wert] : kontext->antwortKopfzeilen)
            antwort.fuegeKopfHinzu(name, wert);
    }
    setzeApiKopfzeilen(antwort);
    return antwort;
}

Antwort Rahmen::bearbeiteUngeschuetzt(const Anfrage& anfrage, Kontext& kontext) const {
    // The address is derived from the peer, X-Forwarded-For and the configured trusted proxies.
    // kamUeberHttps reads the HTTPS variable together with X-Forwarded-Proto.
    kontext.klientAdresse = klientAdresse(anfrage.peer, anfrage.kopf("X-Forwarded-For"),
                                          kontext.konfiguration.vertrauteProxys());
    kontext.https = kamUeberHttps(anfrage.httpsVariable, anfrage.kopf("X-Forwarded-Proto"));

    // Another site's form or page cannot set this header, so nothing that changes state can be
    // triggered from outside.
    if (!istGet(anfrage) && anfrage.kopf("X-Nevlo-Mail") != "1") {
        return Antwort::fehler(ungueltigeAnfrage, 403);
    }
    kontext.aktion = aktionAus(kontext.eingabe);
    // Checked after the header rule. A GET passes that rule but must then name one of the three
    // GET actions, so GET with aktion "login" gets 405.
    if (istGet(anfrage) && !erlaubtPerGet(kontext.aktion)) {
        return Antwort::fehler(ungueltigeAnfrage, 405);
    }
    // The settings are read only after both checks have passed.
    kontext.einstellungen = kontext.datenordner.einstellungen(kontext.konfiguration);
    return verteile(kontext);
}

Antwort Rahmen::verteile(Kontext& kontext) const {
    const std::string& aktion = kontext.aktion;
    // The first stage that knows the name wins. Actions without a session run before any session
    // check, so the session hook never sees them.
    if (const Aktion* ohneSitzung = tabelle_.finde(Stufe::OhneSitzung, aktion)) {
        return (*ohneSitzung)(kontext);
    }

    // Without a session hook, every action past this point ends in 401.
    if (tabelle_.sitzungspruefung()) kontext.anmeldung = tabelle_.sitzungspruefung()(kontext);
    if (!kontext.anmeldung) return Antwort::fehler("Nicht angemeldet", 401);
    const std::string erwarteterBenutzer = kontext.anfrage.kopf("X-Nevlo-Benutzer");
    // The check applies only when the client sends X-Nevlo-Benutzer. A missing header skips it; a
    // different user id gives 409 with wechsel set to true.
    if (kontext.anfrage.hatKopf("X-Nevlo-Benutzer") &&
        !gleichZeitkonstant(erwarteterBenutzer, kontext.anmeldung->benutzerId)) {
        return Antwort::fehler("In diesem Browser ist jetzt ein anderer Benutzer angemeldet.", 409,
                               {{"wechsel", true}});
    }

    if (const Aktion* angemeldet = tabelle_.finde(Stufe::Angemeldet, aktion)) {
        return (*angemeldet)(kontext);
    }

    // Every name starting with "admin" is decided here. A non-admin gets 403 before any lookup,
    // whether or not the action exists. An unknown admin name gives 400 and never reaches the
    // Update or Mail stages.
    if (aktion.rfind("admin", 0) == 0) {
        if (!kontext.anmeldung->admin) return Antwort::fehler(nurAdministratoren, 403);
        if (const Aktion* verwaltung = tabelle_.finde(Stufe::Verwaltung, aktion)) {
            return (*verwaltung)(kontext);
        }
        return Antwort::fehler(unbekannteAktion, 400);
    }

    // Unlike the admin prefix, an update action is looked up first and only then checked for
    // admin. So a non-admin gets 403 only for update names that exist.
    if (const Aktion* update = tabelle_.finde(Stufe::Update, aktion)) {
        if (!kontext.anmeldung->admin) return Antwort::fehler(nurAdministratoren, 403);
        return (*update)(kontext);
    }

    if (const Aktion* mail = tabelle_.finde(Stufe::Mail, aktion)) {
        // The logic_error is a std::exception, so bearbeite turns it into a 500 and logs the
        // action name.
        if (!tabelle_.kontotor()) throw std::logic_error("Mail-Aktion ohne Kontotor: " + aktion);
        return tabelle_.kontotor()(kontext, *mail);
    }

    return Antwort::fehler(unbekannteAktion, 400);
}

}  // namespace nevlo

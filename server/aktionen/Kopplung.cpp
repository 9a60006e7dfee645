/*
 * Pairs a new device with an account through the action table. In one flow a signed-in device
 * shows a device code that the new device redeems (geraetecode, koppeln). In the other, the new
 * device asks by user name, the signed-in device lists and decides open requests, and the new
 * device polls until it is let in (freigabeAnfragen, anfragen, freigeben, freigabeStand). Both
 * flows end in mitNeuerSitzung, using the user id and hauptschluessel that the Kopplung store
 * hands back, so the new device gets its own session cookie. Kopplung and Fehlversuche are rebuilt
 * per request on the data folder, and Fehlversuche is keyed by client address.
 */
#include "aktionen/Aktionen.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "Benutzer.h"
#include "Fehlversuche.h"
#include "Kopplung.h"
#include "Sitzung.h"
#include "aktionen/Sitzungshilfen.h"
#include "grundlagen/Datei.h"
#include "grundlagen/Text.h"
#include "rahmen/Aktionstabelle.h"

namespace nevlo {

namespace {

constexpr std::string_view codeFalsch =
    "Der Gerätecode ist falsch oder abgelaufen. Bitte am angemeldeten Gerät einen neuen erzeugen.";
constexpr std::string_view codeVerbraucht = "Der Gerätecode ist nicht mehr gültig.";

// The user the pairing belongs to, when they may still sign in.
std::optional<AngemeldeterBenutzer> kopplungsBenutzer(const Kontext& kontext,
                                                      const std::string& benutzerId,
                                                      Bytes hauptschluessel) {
    // An id that fails the store's format check is refused before any file lookup. A missing or
    // locked user also yields nullopt, which every caller turns into a refusal.
    if (!Benutzerspeicher::istGueltigeId(benutzerId)) return std::nullopt;
    std::optional<Benutzer> benutzer = Benutzerspeicher(kontext.datenordner).laden(benutzerId);
    if (!benutzer || benutzer->gesperrt()) return std::nullopt;
    return AngemeldeterBenutzer{std::move(*benutzer), std::move(hauptschluessel)};
}

Antwort geraetecode(Kontext& kontext) {
    const GeleseneSitzung& angemeldet = sitzung(kontext);
    const Kopplung kopplung(kontext.datenordner);
    // aufraeumen runs on the store before a new code is added, as it does before the request list
    // in anfragen.
    kopplung.aufraeumen();
    const Kopplung::Geraetecode code =
        kopplung.codeErzeugen(angemeldet.benutzer.id(), angemeldet.hauptschluessel);
    return Antwort::erfolg({{"code", code.anzeige}, {"ablauf", code.ablauf}});
}

Antwort koppeln(Kontext& kontext) {
    const Fehlversuche fehlversuche(kontext.datenordner, kontext.klientAdresse);
    // A locked-out address is turned away before the code is even looked at, so guessing codes
    // stops at the failure limit.
    if (fehlversuche.gesperrt()) return zuVieleFehlversuche();
    Kopplung::Codeeinloesung einloesung =
        Kopplung(kontext.datenordner).codeEinloesen(kontext.text("code"));
    // Only a wrong code counts as a failure; a known but unusable code (Unbrauchbar) does not.
    if (einloesung.ergebnis == Kopplung::Einloesung::Falsch) {
        fehlversuche.fehlversuch();
        return Antwort::fehler(codeFalsch, 401);
    }
    if (einloesung.ergebnis == Kopplung::Einloesung::Unbrauchbar) {
        return Antwort::fehler(codeVerbraucht, 401);
    }
    const auto benutzer =
        kopplungsBenutzer(kontext, einloesung.benutzerId, std::move(einloesung.hauptschluessel));
    // A user deleted or locked since the code was made gets the same message as a spent code.
    if (!benutzer) return Antwort::fehler(codeVerbraucht, 401);
    return mitNeuerSitzung(kontext, *benutzer);
}

Antwort freigabeAnfragen(Kontext& kontext) {
    const Fehlversuche fehlversuche(kontext.datenordner, kontext.klientAdresse);
    if (fehlversuche.gesperrt()) return zuVieleFehlversuche();
    const std::string name(trimme(kontext.text("name")));
    // The request is made before the name is checked, so an unknown name still gets a well-formed
    // kennung, zahl and ablauf.
    const Kopplung::Freigabeanfrage anfrage = Kopplung::neueAnfrage();

    const std::optional<Benutzer> benutzer =
        name.empty() ? std::nullopt : Benutzerspeicher(kontext.datenordner).nachName(name);
    // By short-circuit, anfrageStellen only runs for an existing, unlocked user. An empty name, an
    // unknown or locked user, or a refused request all count as one failure.
    const bool gestellt =
        benutzer && !benutzer->gesperrt() &&
        Kopplung(kontext.datenordner)
            .anfrageStellen(anfrage, benutzer->id(), geraetName(kontext.anfrage.kopf("User-Agent")),
                            kontext.klientAdresse);
    if (!gestellt) fehlversuche.fehlversuch();
    // The same answer either way: whether a name exists stays unknown.
    return Antwort::erfolg(
        {{"kennung", anfrage.kennung}, {"zahl", anfrage.zahl}, {"ablauf", anfrage.ablauf}});
}

Antwort freigabeStand(Kontext& kontext) {
    const std::string kennung = kontext.text("kennung");
    // The kennung's format is checked before the store is touched; polling never counts as a
    // failure.
    if (!Kopplung::istKennung(kennung)) return Antwort::fehler("Ungültige Anfrage", 400);
    Kopplung::Freigabe freigabe = Kopplung(kontext.datenordner).freigabeAbholen(kennung);
    switch (freigabe.stand) {
        case Kopplung::Freigabestand::Wartet:
            return Antwort::erfolg({{"status", "wartet"}});
        case Kopplung::Freigabestand::Abgelehnt:
            return Antwort::erfolg({{"status", "abgelehnt"}});
        // Only Frei falls through to sign in; both other states have already answered.
        case Kopplung::Freigabestand::Frei:
            break;
    }
    const auto benutzer =
        kopplungsBenutzer(kontext, freigabe.benutzerId, std::move(freigabe.hauptschluessel));
    // A user deleted or locked since approval is reported as a refusal rather than as an error.
    if (!benutzer) return Antwort::erfolg({{"status", "abgelehnt"}});

    return mitNeuerSitzung(kontext, *benutzer, {{"status", "frei"}});
}

Antwort anfragen(Kontext& kontext) {
    const Kopplung kopplung(kontext.datenordner);
    kopplung.aufraeumen();
    return Antwort::erfolg({{"anfragen", kopplung.offeneAnfragen(sitzung(kontext).benutzer.id())}});
}

Antwort freigeben(Kontext& kontext) {
    const GeleseneSitzung& angemeldet = sitzung(kontext);
    const auto erlauben = kontext.eingabe.find("ok");
    // Only a JSON true approves; a missing field, the string "true" or the number 1 all count as a
    // refusal.
    const bool ok =
        erlauben != kontext.eingabe.end() && erlauben->is_boolean() && erlauben->get<bool>();
    const bool entschieden = Kopplung(kontext.datenordner)
                                 .entscheiden(angemeldet.benutzer.id(), kontext.text("id"), ok,
                                              angemeldet.hauptschluessel);
    // Every false from entscheiden is reported the same way, as an expired request with 404.
    if (!entschieden) return Antwort::fehler("Die Anfrage ist abgelaufen", 404);
    return Antwort::erfolg();
}

Antwort geraete(Kontext& kontext) {
    const GeleseneSitzung& angemeldet = sitzung(kontext);
    const Benutzerspeicher benutzer(kontext.datenordner);
    const Sitzungen sitzungen(kontext.datenordner, kontext.konfiguration, benutzer);
    return Antwort::erfolg(
        {{"geraete", sitzungen.geraete(angemeldet.benutzer.id(), angemeldet.id)}});
}

Antwort geraetAbmelden(Kontext& kontext) {
    const std::string id = kontext.text("id");
    // The id must be exactly 16 lowercase hex characters before it reaches the session store. The
    // sign-out is scoped by the signed-in user's id and always answers success.
    if (!istKleinHex(id, 16)) return Antwort::fehler("Ungültiges Gerät", 400);
    const Benutzerspeicher benutzer(kontext.datenordner);
    Sitzungen(kontext.datenordner, kontext.konfiguration, benutzer)
        .geraetAbmelden(sitzung(kontext).benutzer.id(), id);
    return Antwort::erfolg();
}

// The app's manifest with paths that work from the API folder, where the browser fetches it, and
// with a device code in the start address, so an installed app opens straight into pairing.
Antwort manifest(Kontext& kontext) {
    const std::optional<std::string> text =
        leseDatei(kontext.konfiguration.webOrdner() / "manifest.webmanifest");
    // A missing manifest gives an empty 404, while one that exists but is not a JSON object
    // throws.
    if (!text) return Antwort::leer(404);
    std::optional<Json> inhalt = jsonLesen(*text);
    if (!inhalt || !inhalt->is_object()) throw std::runtime_error("manifest.webmanifest unlesbar");

    // Only a normalised code of exactly codeZeichen characters goes into start_url; anything else,
    // including no code, starts at plain "../".
    const std::string code = Kopplung::normalisiereCode(kontext.text("k"));
    (*inhalt)["start_url"] = code.size() == Kopplung::codeZeichen ? "../?k=" + code : "../";
    (*inhalt)["scope"] = "../";
    (*inhalt)["id"] = "../";
    if (auto icons = inhalt->find("icons"); icons != inhalt->end() && icons->is_array()) {
        for (Json& icon : *icons) {
            if (!icon.is_object() || !icon.contains("src") || !icon["src"].is_string()) continue;
            const std::string src = icon["src"].get<std::string>();
            // Leading dots and slashes are stripped before "../" is prefixed. So "./icons/a.png"
            // gives "../icons/a.png" and "../x" stays "../x". A src made only of such characters
            // becomes "../", because npos is capped at the length.
            icon["src"] = "../" + src.substr(std::min(src.find_first_not_of("./"), src.size()));
        }
    }

    Antwort antwort;
    antwort.status = 200;
    antwort.setzeKopf("Content-Type", "application/manifest+json; charset=utf-8");
    // Not jsonText: a manifest is no script context, and "\/" in its URLs would only confuse.
    antwort.koerper = inhalt->dump(-1, ' ', false, Json::error_handler_t::replace);
    return antwort;
}

}  // namespace

// The Angemeldet actions call sitzung(kontext), which throws unless the frame attached a session,
// so they must stay at that stage. koppeln, freigabeAnfragen, freigabeStand and manifest never ask
// for one.
void registriereKopplung(Aktionstabelle& tabelle) {
    tabelle.registriere(Stufe::OhneSitzung, "koppeln", koppeln);
    tabelle.registriere(Stufe::OhneSitzung, "freigabeAnfragen", freigabeAnfragen);
    tabelle.registriere(Stufe::OhneSitzung, "freigabeStand", freigabeStand);
    tabelle.registriere(Stufe::OhneSitzung, "manifest", manifest);
    tabelle.registriere(Stufe::Angemeldet, "geraetecode", geraetecode);
    tabelle.registriere(Stufe::Angemeldet, "anfragen", anfragen);
    tabelle.registriere(Stufe::Angemeldet, "freigeben", freigeben);
    tabelle.registriere(Stufe::Angemeldet, "geraete", geraete);
    tabelle.registriere(Stufe::Angemeldet, "geraetAbmelden", geraetAbmelden);
}

}  // namespace nevlo

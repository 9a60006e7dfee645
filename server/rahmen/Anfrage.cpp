/*
 * Turns a transport-neutral request into the JSON input an action reads, and looks up headers
 * without regard to case. eingabeAus() tries its sources in order: the query for GET and HEAD,
 * otherwise a JSON object body, then posted form fields, then aktion taken from the query.
 */
#include "rahmen/Anfrage.h"

#include <algorithm>

#include "grundlagen/Text.h"

namespace nevlo {

namespace {

Json alsJsonObjekt(const std::map<std::string, std::string>& felder) {
    Json objekt = Json::object();
    for (const auto& [name, wert] : felder)
        objekt[name] = wert;
    return objekt;
}

bool istFormular(const Anfrage& anfrage) {
    const std::string typ = anfrage.kopf("Content-Type");
    return beginntOhneGross(trimme(typ), "application/x-www-form-urlencoded");
}

}  // namespace

bool OhneGrossKleiner::operator()(std::string_view a, std::string_view b) const {
    // Compares byte by byte after lowering ASCII letters, so "content-type" and "Content-Type"
    // count as the same key in the multimap.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return kleinAscii(x) < kleinAscii(y);
    });
}

std::string Anfrage::kopf(std::string_view name) const {
    const auto eintrag = kopfzeilen.find(name);
    return eintrag == kopfzeilen.end() ? std::string() : eintrag->second;
}

bool Anfrage::hatKopf(std::string_view name) const {
    return kopfzeilen.count(name) > 0;
}

Json eingabeAus(const Anfrage& anfrage) {
    const auto queryFelder = formularFelder(anfrage.query);
    if (anfrage.methode == "GET" || anfrage.methode == "HEAD") return alsJsonObjekt(queryFelder);

    Json eingabe = Json::object();
    if (auto koerper = jsonLesen(anfrage.koerper); koerper && koerper->is_object()) {
        eingabe = std::move(*koerper);
    }
    // Form fields are parsed only when the body gave no JSON object or an empty one, and only with
    // the form content type.
    if (eingabe.empty() && istFormular(anfrage)) {
        eingabe = alsJsonObjekt(formularFelder(anfrage.koerper));
    }
    if (!eingabe.contains("aktion")) {
        if (const auto aktion = queryFelder.find("aktion"); aktion != queryFelder.end()) {
            eingabe["aktion"] = aktion->second;
        }
    }
    return eingabe;
}

}  // namespace nevlo

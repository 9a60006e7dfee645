/*
 * Keeps the handlers per dispatch stage and refuses any name already registered in any stage. The
 * "admin" prefix and the Verwaltung stage must go together. The session check and the account gate
 * may each be set only once.
 */
#include "rahmen/Aktionstabelle.h"

#include <stdexcept>

namespace nevlo {

void Aktionstabelle::registriere(Stufe stufe, std::string name, Aktion aktion) {
    for (const auto& [andereStufe, tabelle] : aktionen_) {
        if (tabelle.count(name) > 0) throw std::logic_error("Aktion doppelt: " + name);
    }
    // rfind at position 0 tests only for the prefix: "adminNutzer" matches and "nutzerAdmin" does
    // not. A Verwaltung action without the prefix throws too.
    const bool istVerwaltung = name.rfind("admin", 0) == 0;
    if (istVerwaltung != (stufe == Stufe::Verwaltung)) {
        throw std::logic_error("Aktionen mit \"admin\" gehören in die Verwaltung: " + name);
    }
    aktionen_[stufe].emplace(std::move(name), std::move(aktion));
}

void Aktionstabelle::setzeSitzungspruefung(Sitzungspruefung pruefung) {
    if (sitzungspruefung_) throw std::logic_error("Sitzungsprüfung doppelt");
    sitzungspruefung_ = std::move(pruefung);
}

void Aktionstabelle::setzeKontotor(Kontotor tor) {
    if (kontotor_) throw std::logic_error("Kontotor doppelt");
    kontotor_ = std::move(tor);
}

const Aktion* Aktionstabelle::finde(Stufe stufe, std::string_view name) const {
    const auto tabelle = aktionen_.find(stufe);
    if (tabelle == aktionen_.end()) return nullptr;
    const auto eintrag = tabelle->second.find(name);
    return eintrag == tabelle->second.end() ? nullptr : &eintrag->second;
}

}  // namespace nevlo

#pragma once

#include "rahmen/Aktionstabelle.h"

namespace nevlo {

// Each area's registration, called from alleAktionen().
void registriereAnmeldung(Aktionstabelle& tabelle);  // aktionen/Anmeldung.cpp
void registriereKopplung(Aktionstabelle& tabelle);   // aktionen/Kopplung.cpp

// Every area's actions and scheduled jobs: each area adds one `registriere…` call here.
Aktionstabelle alleAktionen();

}  // namespace nevlo

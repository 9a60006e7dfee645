/*
 * Builds the action table from every area's registration.
 */
#include "aktionen/Aktionen.h"

namespace nevlo {

Aktionstabelle alleAktionen() {
    Aktionstabelle tabelle;
    registriereAnmeldung(tabelle);
    registriereKopplung(tabelle);
    return tabelle;
}

}  // namespace nevlo

#include "aktionen/Aktionen.h"

namespace nevlo {

Aktionstabelle alleAktionen() {
    Aktionstabelle tabelle;
    return tabelle;
}

}  // namespace nevlo

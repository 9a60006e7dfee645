#pragma once

#include "rahmen/Aktionstabelle.h"

namespace nevlo {

// Every area's actions and scheduled jobs: each area adds one `registriere…` call here.
Aktionstabelle alleAktionen();

}  // namespace nevlo

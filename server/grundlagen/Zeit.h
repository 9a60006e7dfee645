#pragma once

#include <cstdint>
#include <string>

namespace nevlo {

// The clock of the whole program, in Unix seconds. Tests move it: in-process with
// setzeUhrVersatz(), across processes with the environment variable NEVLO_MAIL_UHR_DATEI naming a
// file that holds an offset in seconds (read on every call, so a running server follows it).
std::int64_t jetzt();
std::int64_t jetztMillisekunden();

void setzeUhrVersatz(std::int64_t sekunden);

// Unix seconds as an HTTP date ("Wed, 16 Dec 2026 07:42:48 GMT"), for headers and cookies.
std::string httpDatum(std::int64_t sekunden);

}  // namespace nevlo

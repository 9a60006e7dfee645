#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "rahmen/Rahmen.h"

namespace nevlo {

// The command line for the scheduler and the operator: "datenordner", "sicherung",
// "mitteilungen", "version", "--help". Any other or no argument does nothing. Returns the exit
// status (0 unless the configuration cannot be read).
int kommandozeile(const Rahmen& rahmen, const std::vector<std::string>& argumente,
                  std::ostream& aus, std::ostream& fehler);

// The usage text of the program.
std::string hilfetext(std::string_view programm);

}  // namespace nevlo

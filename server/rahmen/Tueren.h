#pragma once

#include <filesystem>

#include "rahmen/Aktionstabelle.h"

namespace nevlo {

// Picks the door for this process: CGI when GATEWAY_INTERFACE is set, the built-in server for
// "serve", else the command line. Returns the exit status.
int programmStarten(int argc, char** argv, Aktionstabelle tabelle);

// The web folder of this program: the folder above api/ when the program is api/index.cgi of an
// unpacked web folder, else app/ beside the program, else the source checkout's app/.
std::filesystem::path standardWebOrdner();

}  // namespace nevlo

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "rahmen/Rahmen.h"

namespace nevlo {

using Umgebung = std::map<std::string, std::string>;

// The CGI door (RFC 3875): exactly one request from the environment and standard input, one
// answer with a "Status:" line on standard output.
//
// The request described by the environment, its body read with `lies(n)` (which returns at most
// n bytes, fewer only at the end). nullopt when CONTENT_LENGTH exceeds the request limit; the body
// is then not read.
std::optional<Anfrage> cgiAnfrage(const Umgebung& umgebung,
                                  const std::function<std::string(std::size_t)>& lies);
// The answer as CGI output: "Status:" line, header lines, blank line, body.
std::string cgiAusgabe(const Antwort& antwort);

// Runs the request of this process. Follow-up work continues in a detached child after standard
// output and standard error are closed, so the web server can finish the answer.
int cgiLaufenLassen(const Rahmen& rahmen);

}  // namespace nevlo

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nevlo {

// The address a request came from, for rate limits and the like. It is the socket peer (built-in
// server) or REMOTE_ADDR (CGI). Only when that peer is one of the trusted proxies does the
// X-Forwarded-For header count: the nearest address in it that is not itself a trusted proxy.
std::string klientAdresse(std::string_view peer, std::string_view weitergeleitetFuer,
                          const std::vector<std::string>& vertrauteProxys);

// Whether the request came over HTTPS: the server variable HTTPS is set, not empty and not "off",
// or the request header X-Forwarded-Proto is "https".
bool kamUeberHttps(std::string_view httpsVariable, std::string_view weitergeleitetesProtokoll);

}  // namespace nevlo

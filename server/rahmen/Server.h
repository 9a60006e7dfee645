#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "rahmen/Rahmen.h"

namespace nevlo {

// The built-in HTTP server: the API at api/ and the web folder's static files, on a thread pool
// (cpp-httplib holds one pool thread per open connection, hence a large pool and a short
// keep-alive). Stops cleanly on SIGTERM or SIGINT.
struct ServerEinstellungen {
    std::string adresse = "127.0.0.1";
    int port = 8080;  // 0: any free port
    std::size_t threads = 64;
    std::filesystem::path tlsZertifikat;  // both set: HTTPS
    std::filesystem::path tlsSchluessel;
};

constexpr std::size_t maxAnfrageBytes = 40u * 1024 * 1024;

// Blocks until a signal stops the server. `bereit` receives the bound port once the server
// accepts connections. Returns the process exit status (1 when the address cannot be bound).
int serverLaufenLassen(const Rahmen& rahmen, const ServerEinstellungen& einstellungen,
                       const std::function<void(int port)>& bereit);

}  // namespace nevlo

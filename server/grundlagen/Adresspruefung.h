#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevlo {

// Keeps user-given server names away from the server's own network. A host is resolved once,
// every address it resolves to is checked, and the checked addresses are what the caller
// connects to: a second lookup could answer differently (DNS rebinding).
//
// Local means not publicly reachable: "this network" 0.0.0.0/8 (with the unspecified address),
// 10/8, shared address space 100.64/10, loopback 127/8, link-local 169.254/16, 172.16/12,
// 192.0.0/24, the documentation ranges 192.0.2/24, 198.51.100/24 and 203.0.113/24, 192.168/16,
// benchmarking 198.18/15, multicast 224/4 and the reserved 240/4 with the broadcast address;
// for IPv6 the unspecified address, loopback, the IPv4-compatible block ::/96, link-local
// fe80::/10, site-local fec0::/10, unique-local fc00::/7, multicast ff00::/8 and documentation
// 2001:db8::/32. An IPv4-mapped address (::ffff:a.b.c.d) and one of the NAT64 prefix
// 64:ff9b::/96 reach an IPv4 address and are judged as that address.
bool istLokal(const in_addr& adresse);
bool istLokal(const in6_addr& adresse);
// The same for an address in text form ("10.0.0.1", "fe80::1"); nullopt when the text is not
// an IPv4 or IPv6 address in standard notation.
std::optional<bool> istLokal(std::string_view ipText);

// One address to connect to, as getaddrinfo gave it.
struct Zieladresse {
    sockaddr_storage adresse{};
    socklen_t laenge = 0;

    const sockaddr* sockaddrZeiger() const { return reinterpret_cast<const sockaddr*>(&adresse); }
    int familie() const { return adresse.ss_family; }
    // "192.0.2.7" or "2001:db8::7", without port.
    std::string text() const;
};

struct Aufloesung {
    enum class Ergebnis {
        Erlaubt,          // `adressen` holds every address of the host, all checked
        NichtAufloesbar,  // the name does not resolve (or the port is out of range)
        NichtErlaubt,     // at least one address is local and local servers are not allowed
    };
    Ergebnis ergebnis = Ergebnis::NichtAufloesbar;
    std::vector<Zieladresse> adressen;  // empty unless Erlaubt
    std::string fehlertext;             // the resolver's reason when NichtAufloesbar
};

// Resolves `host` (a name or an IP address) for TCP on `port` and checks every address. With
// `lokalErlaubt` nothing is refused. Never throws for bad input.
[[nodiscard]] Aufloesung loeseAuf(std::string_view host, int port, bool lokalErlaubt);

// Whether `host` may be offered as a mail server: with `lokalErlaubt` always; otherwise it must
// resolve and none of its addresses may be local.
bool hostErlaubt(std::string_view host, bool lokalErlaubt);

}  // namespace nevlo

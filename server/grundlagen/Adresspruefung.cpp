/*
 * Classifies IPv4 and IPv6 addresses as local, using a fixed table and prefix tests. It also
 * resolves host names with getaddrinfo, so that each address is checked and kept for connecting.
 * loeseAuf checks the name's characters and the port, resolves, and keeps only IPv4 and IPv6
 * entries. It refuses the whole host when any one address is local. hostErlaubt reuses it with a
 * placeholder port, and IPv6 addresses that carry an IPv4 address are judged by the IPv4 table.
 */
#include "grundlagen/Adresspruefung.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace nevlo {

namespace {

struct Bereich4 {
    std::uint32_t netz;
    int praefix;
};

// Packs four octets in host order, most significant first: ip4(10, 0, 0, 0) is 0x0A000000.
constexpr std::uint32_t ip4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr Bereich4 lokaleBereiche4[] = {
    {ip4(0, 0, 0, 0), 8},     {ip4(10, 0, 0, 0), 8},      {ip4(100, 64, 0, 0), 10},
    {ip4(127, 0, 0, 0), 8},   {ip4(169, 254, 0, 0), 16},  {ip4(172, 16, 0, 0), 12},
    {ip4(192, 0, 0, 0), 24},  {ip4(192, 0, 2, 0), 24},    {ip4(192, 168, 0, 0), 16},
    {ip4(198, 18, 0, 0), 15}, {ip4(198, 51, 100, 0), 24}, {ip4(203, 0, 113, 0), 24},
    {ip4(224, 0, 0, 0), 4},   {ip4(240, 0, 0, 0), 4},
};

bool liegtIn(std::uint32_t adresse, const Bereich4& bereich) {
    const std::uint32_t maske = ~std::uint32_t{0} << (32 - bereich.praefix);
    return (adresse & maske) == bereich.netz;
}

bool istLokal4(std::uint32_t adresse) {
    return std::any_of(std::begin(lokaleBereiche4), std::end(lokaleBereiche4),
                       [&](const Bereich4& bereich) { return liegtIn(adresse, bereich); });
}

// The IPv4 address in the last four bytes.
std::uint32_t letzteVierBytes(const std::uint8_t* b) {
    // Bytes 12 to 15 of the 16-byte address, in the order ip4 expects.
    return ip4(b[12], b[13], b[14], b[15]);
}

bool beginntMit(const std::uint8_t* b, std::initializer_list<std::uint8_t> anfang) {
    // Compares only as many bytes as anfang holds; callers always pass a full 16-byte address.
    return std::equal(anfang.begin(), anfang.end(), b);
}

// Control characters, blanks and NUL never belong to a host name; NUL would even cut the name
// short on its way to the resolver.
bool istSauber(std::string_view host) {
    return !host.empty() && std::none_of(host.begin(), host.end(), [](char z) {
        return static_cast<unsigned char>(z) <= ' ' || z == '\x7f';
    });
}

struct AdressinfoFreigabe {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

}  // namespace

bool istLokal(const in_addr& adresse) {
    // s_addr is in network byte order while the table is in host order, hence ntohl.
    return istLokal4(ntohl(adresse.s_addr));
}

bool istLokal(const in6_addr& adresse) {
    const std::uint8_t* b = adresse.s6_addr;
    static constexpr std::uint8_t nullen[10] = {};
    const bool ersteZehnNull = std::memcmp(b, nullen, sizeof nullen) == 0;
    // IPv4-mapped addresses share their ten leading zero bytes with ::/96, so they must be tested
    // first; the two cases differ only in bytes 10 and 11.
    if (ersteZehnNull && b[10] == 0xff && b[11] == 0xff) return istLokal4(letzteVierBytes(b));
    // ::/96 holds the unspecified address, loopback and the retired IPv4-compatible addresses.
    if (ersteZehnNull && b[10] == 0 && b[11] == 0) return true;
    // The twelve-byte prefix is the NAT64 one, so the last four bytes are judged as an IPv4
    // address.
    if (beginntMit(b, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) {
        return istLokal4(letzteVierBytes(b));
    }
    if (b[0] == 0xff) return true;                           // multicast
    if ((b[0] & 0xfe) == 0xfc) return true;                  // unique-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // link-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;  // site-local
    return beginntMit(b, {0x20, 0x01, 0x0d, 0xb8});          // documentation
}

std::optional<bool> istLokal(std::string_view ipText) {
    const std::string text(ipText);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return istLokal(v4);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return istLokal(v6);
    return std::nullopt;
}

std::string Zieladresse::text() const {
    // Zero-filled, so an address of any other family yields an empty string.
    char puffer[INET6_ADDRSTRLEN] = {};
    if (familie() == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&adresse);
        ::inet_ntop(AF_INET, &v4->sin_addr, puffer, sizeof puffer);
    } else if (familie() == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&adresse);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, puffer, sizeof puffer);
    }
    return puffer;
}

Aufloesung loeseAuf(std::string_view host, int port, bool lokalErlaubt) {
    Aufloesung ergebnis;
    // A bad name, a bad port and a failed lookup all leave ergebnis at its default
    // NichtAufloesbar, with only fehlertext set.
    if (!istSauber(host)) {
        ergebnis.fehlertext = "ungültiger Servername";
        return ergebnis;
    }
    if (port < 1 || port > 65535) {
        ergebnis.fehlertext = "ungültiger Port";
        return ergebnis;
    }
    addrinfo hinweise{};
    hinweise.ai_family = AF_UNSPEC;
    hinweise.ai_socktype = SOCK_STREAM;
    hinweise.ai_protocol = IPPROTO_TCP;
    // The port is passed as digits, so AI_NUMERICSERV spares a service lookup.
    hinweise.ai_flags = AI_NUMERICSERV;
    addrinfo* roh = nullptr;
    const int fehler =
        ::getaddrinfo(std::string(host).c_str(), std::to_string(port).c_str(), &hinweise, &roh);
    // The list is owned from here on, so every return below frees it; unique_ptr skips the deleter
    // when getaddrinfo left the pointer null.
    std::unique_ptr<addrinfo, AdressinfoFreigabe> liste(roh);
    if (fehler != 0) {
        ergebnis.fehlertext = ::gai_strerror(fehler);
        return ergebnis;
    }
    for (const addrinfo* info = liste.get(); info != nullptr; info = info->ai_next) {
        if (info->ai_family != AF_INET && info->ai_family != AF_INET6) continue;
        // Larger entries would overflow adresse in the memcpy, so they are skipped.
        if (info->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Zieladresse ziel;
        std::memcpy(&ziel.adresse, info->ai_addr, info->ai_addrlen);
        ziel.laenge = info->ai_addrlen;
        const bool lokal =
            info->ai_family == AF_INET
                ? istLokal(reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr)
                : istLokal(reinterpret_cast<const sockaddr_in6*>(info->ai_addr)->sin6_addr);
        // One local address refuses the whole host and clears what was collected, so the caller
        // never gets a partial list. With lokalErlaubt, local addresses are kept like any other.
        if (lokal && !lokalErlaubt) {
            ergebnis.ergebnis = Aufloesung::Ergebnis::NichtErlaubt;
            ergebnis.adressen.clear();
            return ergebnis;
        }
        ergebnis.adressen.push_back(ziel);
    }
    // A host whose entries were all skipped ends as NichtAufloesbar with its own text.
    if (ergebnis.adressen.empty()) {
        ergebnis.fehlertext = "keine Adresse gefunden";
        return ergebnis;
    }
    ergebnis.ergebnis = Aufloesung::Ergebnis::Erlaubt;
    return ergebnis;
}

bool hostErlaubt(std::string_view host, bool lokalErlaubt) {
    // With lokalErlaubt the name is not resolved at all, so even a name that does not resolve is
    // allowed.
    if (lokalErlaubt) return true;
    // The port plays no part in the check; any valid one will do.
    return loeseAuf(host, 1, false).ergebnis == Aufloesung::Ergebnis::Erlaubt;
}

}  // namespace nevlo

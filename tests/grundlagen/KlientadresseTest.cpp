/*
 * Tests how the client address is chosen. klientAdresse takes the connection's peer, a
 * forwarded-for header and a list of trusted proxies. It uses the header only when the peer itself
 * is trusted, and then walks the header from the right, past trusted entries. kamUeberHttps
 * decides from an HTTPS value and a forwarded protocol whether the request arrived over HTTPS.
 */
#include "grundlagen/Klientadresse.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace nevlo {
namespace {

// One row: a label, the peer, the raw header, the trusted proxies and the expected address.
struct AdressFall {
    const char* name;
    const char* peer;
    const char* weitergeleitetFuer;
    std::vector<std::string> vertraute;
    const char* erwartet;
};

// Names the row when a case fails, in place of a byte dump.
void PrintTo(const AdressFall& fall, std::ostream* aus) {
    *aus << fall.name;
}

class KlientAdresseTest : public testing::TestWithParam<AdressFall> {};

TEST_P(KlientAdresseTest, Adresse) {
    const auto& fall = GetParam();
    EXPECT_EQ(klientAdresse(fall.peer, fall.weitergeleitetFuer, fall.vertraute), fall.erwartet);
}

const std::vector<std::string> proxy{"10.0.0.1"};
const std::vector<std::string> proxyKette{"10.0.0.1", "10.0.0.2", "10.0.0.3"};

INSTANTIATE_TEST_SUITE_P(
    Faelle, KlientAdresseTest,
    testing::Values(
        AdressFall{"nurPeer", "203.0.113.5", "", {}, "203.0.113.5"},
        AdressFall{
            "ohneVertrauteZaehltDerHeaderNicht", "203.0.113.5", "198.51.100.7", {}, "203.0.113.5"},
        AdressFall{"fremderPeerZaehltDerHeaderNicht", "203.0.113.5", "198.51.100.7", proxy,
                   "203.0.113.5"},
        AdressFall{"vertrauterPeerOhneHeader", "10.0.0.1", "", proxy, "10.0.0.1"},
        AdressFall{"vertrauterPeerEinEintrag", "10.0.0.1", "198.51.100.7", proxy, "198.51.100.7"},
        AdressFall{"rechtesterEintragGewinnt", "10.0.0.1", "6.6.6.6, 198.51.100.7", proxy,
                   "198.51.100.7"},
        AdressFall{"LeerraumGetrimmt", "10.0.0.1", "6.6.6.6,\t 198.51.100.7  ", proxy,
                   "198.51.100.7"},
        AdressFall{"KetteVertrauterProxys", "10.0.0.1", "6.6.6.6, 198.51.100.7, 10.0.0.3,10.0.0.2",
                   proxyKette, "198.51.100.7"},
        AdressFall{"leereEintraegeUebersprungen", "10.0.0.1", "198.51.100.7, , ", proxy,
                   "198.51.100.7"},
        AdressFall{"PeerMussGenauPassen", "10.0.0.10", "198.51.100.7", proxy, "10.0.0.10"},
        AdressFall{"IPv6", "::1", "2001:db8::7", {"::1"}, "2001:db8::7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KamUeberHttps, Faelle) {
    struct Fall {
        const char* https;
        const char* proto;
        bool erwartet;
    };
    // An HTTPS value of on or 1 counts, while off in any letter case does not. The forwarded
    // protocol counts only as exactly https, and either source alone is enough.
    const Fall faelle[] = {
        {"", "", false},      {"off", "", false},    {"OFF", "", false},  {"on", "", true},
        {"1", "", true},      {"", "https", true},   {"", "http", false}, {"off", "https", true},
        {"on", "http", true}, {"", "httpsx", false},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(std::string("HTTPS=\"") + fall.https + "\" proto=\"" + fall.proto + "\"");
        EXPECT_EQ(kamUeberHttps(fall.https, fall.proto), fall.erwartet);
    }
}

}  // namespace
}  // namespace nevlo

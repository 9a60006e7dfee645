/*
 * Checks the address classifier and the resolver. istLokal sorts literal IPv4 and IPv6 addresses
 * into local and public, and gives no value for any text that is not a plain address. loeseAuf
 * resolves a host and port, and refuses local results unless they are allowed. The table-driven
 * suite runs one row per AdressFall, and PrintTo and zeilenname give each row a readable label.
 * The resolver tests check the result kind, the returned addresses and their port, and that
 * hostErlaubt agrees with loeseAuf for the same host and permission.
 */
#include "grundlagen/Adresspruefung.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace nevlo {
namespace {

// One table row: the address text and whether istLokal must call it local.
struct AdressFall {
    const char* adresse;
    bool lokal;
};

// Lets gtest print a failing row as its address instead of as the raw bytes of the struct.
void PrintTo(const AdressFall& fall, std::ostream* aus) {
    *aus << fall.adresse;
}

class IstLokalTest : public testing::TestWithParam<AdressFall> {};

// "::ffff:10.1.2.3" as "__ffff_10_1_2_3": each row named by its address.
std::string zeilenname(const testing::TestParamInfo<AdressFall>& info) {
    std::string name = info.param.adresse;
    // gtest names allow only letters, digits and '_', so every other character becomes '_'; the
    // cast keeps bytes above 127 from reaching isalnum as negative values.
    for (char& zeichen : name)
        if (!std::isalnum(static_cast<unsigned char>(zeichen))) zeichen = '_';
    return name;
}

TEST_P(IstLokalTest, Bereich) {
    // An optional is compared with a bool here, so a row also fails when the text is not taken as
    // an address at all.
    EXPECT_EQ(istLokal(GetParam().adresse), GetParam().lokal);
}

// The edges of each range: its first and last address local, the neighbours outside public.
INSTANTIATE_TEST_SUITE_P(
    IPv4, IstLokalTest,
    testing::Values(AdressFall{"0.0.0.0", true}, AdressFall{"0.255.255.255", true},
                    AdressFall{"1.0.0.0", false}, AdressFall{"9.255.255.255", false},
                    AdressFall{"10.0.0.0", true}, AdressFall{"10.255.255.255", true},
                    AdressFall{"11.0.0.0", false}, AdressFall{"100.63.255.255", false},
                    AdressFall{"100.64.0.0", true}, AdressFall{"100.127.255.255", true},
                    AdressFall{"100.128.0.0", false}, AdressFall{"126.255.255.255", false},
                    AdressFall{"127.0.0.1", true}, AdressFall{"127.255.255.254", true},
                    AdressFall{"128.0.0.0", false}, AdressFall{"169.253.255.255", false},
                    AdressFall{"169.254.0.1", true}, AdressFall{"169.254.255.255", true},
                    AdressFall{"169.255.0.0", false}, AdressFall{"172.15.255.255", false},
                    AdressFall{"172.16.0.0", true}, AdressFall{"172.31.255.255", true},
                    AdressFall{"172.32.0.0", false}, AdressFall{"192.0.0.1", true},
                    AdressFall{"192.0.1.1", false}, AdressFall{"192.0.2.1", true},
                    AdressFall{"192.167.255.255", false}, AdressFall{"192.168.0.0", true},
                    AdressFall{"192.168.255.255", true}, AdressFall{"192.169.0.0", false},
                    AdressFall{"198.17.255.255", false}, AdressFall{"198.18.0.0", true},
                    AdressFall{"198.19.255.255", true}, AdressFall{"198.20.0.0", false},
                    AdressFall{"198.51.100.7", true}, AdressFall{"203.0.113.7", true},
                    AdressFall{"203.0.114.7", false}, AdressFall{"223.255.255.255", false},
                    AdressFall{"224.0.0.1", true}, AdressFall{"239.255.255.255", true},
                    AdressFall{"240.0.0.1", true}, AdressFall{"255.255.255.255", true},
                    AdressFall{"8.8.8.8", false}, AdressFall{"212.227.17.170", false}),
    zeilenname);

INSTANTIATE_TEST_SUITE_P(
    IPv6, IstLokalTest,
    testing::Values(
        AdressFall{"::", true}, AdressFall{"::1", true}, AdressFall{"0:0:0:0:0:0:0:1", true},
        AdressFall{"::2", true}, AdressFall{"::127.0.0.1", true}, AdressFall{"::8.8.8.8", true},
        AdressFall{"fe80::1", true}, AdressFall{"febf:ffff::1", true}, AdressFall{"fec0::1", true},
        AdressFall{"feff::1", true}, AdressFall{"fe7f::1", false}, AdressFall{"fc00::1", true},
        AdressFall{"fdff:ffff::1", true}, AdressFall{"fbff::1", false}, AdressFall{"ff02::1", true},
        AdressFall{"ff0e::101", true}, AdressFall{"2001:db8::1", true},
        AdressFall{"2001:db9::1", false}, AdressFall{"2a00:1450:4001:82b::200e", false},
        AdressFall{"2606:4700:4700::1111", false}),
    zeilenname);

// An address that stands for an IPv4 address counts as that address, in every spelling.
INSTANTIATE_TEST_SUITE_P(
    IPv4InIPv6, IstLokalTest,
    testing::Values(AdressFall{"::ffff:127.0.0.1", true}, AdressFall{"::FFFF:7f00:1", true},
                    AdressFall{"0:0:0:0:0:ffff:10.1.2.3", true},
                    AdressFall{"::ffff:192.168.1.1", true},
                    AdressFall{"::ffff:169.254.169.254", true}, AdressFall{"::ffff:0.0.0.0", true},
                    AdressFall{"::ffff:8.8.8.8", false}, AdressFall{"64:ff9b::7f00:1", true},
                    AdressFall{"64:ff9b::10.0.0.1", true}, AdressFall{"64:ff9b::8.8.8.8", false}),
    zeilenname);

// Texts that a looser parser or a resolver might accept must give no value rather than a verdict:
// shortened, hex and decimal forms, trailing space, brackets, a zone suffix, too many parts and an
// octet above 255.
TEST(IstLokal, KeineIpAdresse) {
    for (const char* text : {"", "localhost", "127.1", "0x7f000001", "2130706433", "127.0.0.1 ",
                             "[::1]", "::1%lo", "1.2.3.4.5", "256.0.0.1"}) {
        // Names the failing text, since all cases share one test.
        SCOPED_TRACE(text);
        EXPECT_EQ(istLokal(text), std::nullopt);
    }
}

// Collects the text form of each resolved address so that gmock matchers can search it.
std::vector<std::string> texte(const Aufloesung& aufloesung) {
    std::vector<std::string> ergebnis;
    for (const auto& adresse : aufloesung.adressen)
        ergebnis.push_back(adresse.text());
    return ergebnis;
}

TEST(LoeseAuf, LokaleAdressenNurMitErlaubnis) {
    // Spellings the resolver turns into 127.0.0.1: the check looks at the resolved address, not
    // at the text.
    for (const char* host : {"127.0.0.1", "localhost", "127.1", "2130706433", "0x7f.1", "::1",
                             "::ffff:127.0.0.1", "10.0.0.5"}) {
        SCOPED_TRACE(host);
        // Without permission a local result is refused outright and no addresses are handed back,
        // so a refused lookup leaves nothing to connect to.
        const auto ohne = loeseAuf(host, 993, false);
        EXPECT_EQ(ohne.ergebnis, Aufloesung::Ergebnis::NichtErlaubt);
        EXPECT_TRUE(ohne.adressen.empty());
        // hostErlaubt must reach the same verdict as loeseAuf for the same host and flag.
        EXPECT_FALSE(hostErlaubt(host, false));

        const auto mit = loeseAuf(host, 993, true);
        // These ASSERTs end the whole test at once, because the port loop below needs addresses to
        // check.
        ASSERT_EQ(mit.ergebnis, Aufloesung::Ergebnis::Erlaubt);
        ASSERT_FALSE(mit.adressen.empty());
        for (const auto& adresse : mit.adressen) {
            EXPECT_EQ(istLokal(adresse.text()), true) << adresse.text();
            // The port sits in a different field of sockaddr_in and sockaddr_in6, so the family
            // decides which structure to read; both hold it in network byte order, hence ntohs.
            const auto* port =
                adresse.familie() == AF_INET
                    ? &reinterpret_cast<const sockaddr_in*>(&adresse.adresse)->sin_port
                    : &reinterpret_cast<const sockaddr_in6*>(&adresse.adresse)->sin6_port;
            EXPECT_EQ(ntohs(*port), 993);
        }
        EXPECT_TRUE(hostErlaubt(host, true));
    }
    EXPECT_THAT(texte(loeseAuf("localhost", 143, true)), testing::Contains("127.0.0.1"));
}

TEST(LoeseAuf, OeffentlicheAdresse) {
    for (const char* host : {"8.8.8.8", "2606:4700:4700::1111", "::ffff:8.8.8.8"}) {
        SCOPED_TRACE(host);
        const auto aufloesung = loeseAuf(host, 993, false);
        ASSERT_EQ(aufloesung.ergebnis, Aufloesung::Ergebnis::Erlaubt);
        // A literal resolves to exactly one address.
        ASSERT_EQ(aufloesung.adressen.size(), 1u);
        EXPECT_EQ(istLokal(aufloesung.adressen[0].text()), false);
        EXPECT_TRUE(hostErlaubt(host, false));
    }
}

TEST(LoeseAuf, UnbrauchbareEingaben) {
    struct Fall {
        const char* host;
        int port;
    };
    using namespace std::string_literals;
    // Each row must be reported as unresolvable: an empty host, a name under .invalid, the ports
    // 0, 65536 and -1, and names containing a space or a newline.
    for (const Fall& fall :
         {Fall{"", 993}, Fall{"nicht-da.invalid", 993}, Fall{"8.8.8.8", 0}, Fall{"8.8.8.8", 65536},
          Fall{"8.8.8.8", -1}, Fall{"mail example", 993}, Fall{"8.8.8.8\n", 993}}) {
        SCOPED_TRACE(fall.host);
        const auto aufloesung = loeseAuf(fall.host, fall.port, true);
        EXPECT_EQ(aufloesung.ergebnis, Aufloesung::Ergebnis::NichtAufloesbar);
        EXPECT_TRUE(aufloesung.adressen.empty());
        // Every failure here must carry a message in fehlertext.
        EXPECT_FALSE(aufloesung.fehlertext.empty());
    }
    // A NUL would cut the name short on its way to the resolver, leaving a name that resolves.
    const std::string mitNul = "8.8.8.8\0.evil"s;
    // The s suffix keeps the NUL and the text after it inside the string, so the whole name
    // reaches loeseAuf.
    EXPECT_EQ(loeseAuf(mitNul, 993, true).ergebnis, Aufloesung::Ergebnis::NichtAufloesbar);
    // hostErlaubt also refuses a name that does not resolve, even though no local address is
    // involved.
    EXPECT_FALSE(hostErlaubt("nicht-da.invalid", false));
}

}  // namespace
}  // namespace nevlo

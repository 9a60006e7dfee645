/*
 * Tests the UID set helpers against each other and against fixed texts. uidMenge folds a list of
 * signed 64-bit numbers into sorted, duplicate-free text of ranges, dropping values outside 1 to
 * 4294967295, and throws ImapFehler when nothing is left. uidMengeLesen parses such text into
 * UidBereich pairs, or gives nullopt for malformed input. uidAnzahl counts the UIDs in those
 * pairs, and uidsAus lists them up to a limit. One test feeds the writer's text back into the
 * reader to check that both agree.
 */
#include "UidMenge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "grundlagen/Fehler.h"

namespace nevlo::imap {

// Lets gtest print a range as "von:bis" in failure messages; it sits in the type's namespace so
// argument-dependent lookup finds it.
inline void PrintTo(const UidBereich& bereich, std::ostream* aus) {
    *aus << bereich.von << ":" << bereich.bis;
}

namespace {

TEST(UidMenge, FaltetSortiertUndOhneDoppelte) {
    struct Fall {
        const char* name;
        std::vector<std::int64_t> uids;
        std::string_view erwartet;
    };
    // Trace of the duplicate case: {3,3,1,2,2,7} sorts to 1,2,2,3,3,7, loses the repeats to become
    // 1,2,3,7, and folds to "1:3,7".
    const Fall faelle[] = {
        {"einzeln", {7}, "7"},
        {"lueckenlos", {1, 2, 3}, "1:3"},
        {"Luecke", {1, 2, 3, 5}, "1:3,5"},
        {"unsortiert", {5, 1, 2}, "1:2,5"},
        {"doppelte", {3, 3, 1, 2, 2, 7}, "1:3,7"},
        {"Null und negative fallen weg", {0, -4, 2, 3}, "2:3"},
        {"zu gross faellt weg",
         {4294967296LL, 4294967295LL, 4294967294LL},
         "4294967294:4294967295"},
        {"nur einzelne", {9, 1, 5}, "1,5,9"},
        {"zwei Laeufe", {10, 11, 12, 20, 21}, "10:12,20:21"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(uidMenge(fall.uids), fall.erwartet);
    }
}

// Both an empty list and a list whose every value is out of range must throw with the same
// message; ADD_FAILURE records a case where nothing was thrown.
TEST(UidMenge, OhneGueltigeUidEinFehler) {
    for (const std::vector<std::int64_t>& uids :
         {std::vector<std::int64_t>{}, std::vector<std::int64_t>{0, -1, 4294967296LL}}) {
        try {
            uidMenge(uids);
            ADD_FAILURE() << "kein Fehler bei " << uids.size() << " UIDs";
        } catch (const ImapFehler& fehler) {
            EXPECT_STREQ(fehler.what(), "Keine gültigen Nachrichten");
        }
    }
}

TEST(UidMenge, LiestMengenDerServer) {
    struct Fall {
        std::string_view text;
        std::optional<std::vector<UidBereich>> erwartet;
    };
    using B = std::vector<UidBereich>;
    // A descending range such as "5:3" is stored as {3,5}, and single UIDs keep the server's order
    // ("3,1"); zero, "*", empty pieces, spaces and values above 4294967295 all give nullopt.
    const Fall faelle[] = {
        {"7", B{{7, 7}}},
        {"1:3,7", B{{1, 3}, {7, 7}}},
        {"304,319:320", B{{304, 304}, {319, 320}}},
        {"5:3", B{{3, 5}}},
        {"4294967295", B{{4294967295u, 4294967295u}}},
        {"3,1", B{{3, 3}, {1, 1}}},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"1:0", std::nullopt},
        {"4294967296", std::nullopt},
        {"1:*", std::nullopt},
        {"*", std::nullopt},
        {"1,", std::nullopt},
        {",1", std::nullopt},
        {"1,,2", std::nullopt},
        {"1:", std::nullopt},
        {"1:2:3", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.text);
        EXPECT_EQ(uidMengeLesen(fall.text), fall.erwartet);
    }
}

TEST(UidMenge, GeschriebeneMengeLiestSichZurueck) {
    const std::vector<std::int64_t> uids = {1, 2, 3, 5, 8, 9, 10, 4294967295LL};
    // The round trip also covers the largest allowed UID, 4294967295.
    const auto bereiche = uidMengeLesen(uidMenge(uids));
    ASSERT_TRUE(bereiche);
    // The limit of 100 is above the 8 UIDs, so the whole list comes back.
    EXPECT_THAT(uidsAus(*bereiche, 100),
                testing::Optional(std::vector<std::uint32_t>{1, 2, 3, 5, 8, 9, 10, 4294967295u}));
}

TEST(UidMenge, AufzaehlenInDerReihenfolgeDesServersUndBegrenzt) {
    const std::vector<UidBereich> bereiche = {{319, 320}, {304, 304}, {3, 5}};
    // 2 from 319:320, 1 from 304 and 3 from 3:5 give 6.
    EXPECT_EQ(uidAnzahl(bereiche), 6u);
    EXPECT_THAT(uidsAus(bereiche, 6),
                testing::Optional(std::vector<std::uint32_t>{319, 320, 304, 3, 4, 5}));
    // A limit below the count gives nullopt, not a shortened list.
    EXPECT_EQ(uidsAus(bereiche, 5), std::nullopt);

    // Four billion UIDs in a dozen bytes are counted, not built.
    const auto riesig = uidMengeLesen("1:4294967295,1:4294967295");
    ASSERT_TRUE(riesig);
    // The total is 8589934590, which does not fit in 32 bits, so the count has to be computed in a
    // wider type.
    EXPECT_EQ(uidAnzahl(*riesig), 2 * 4294967295ULL);
    EXPECT_EQ(uidsAus(*riesig, 1000000), std::nullopt);
}

}  // namespace
}  // namespace nevlo::imap

/*
 * Tests that mail date headers and IMAP internal dates are read into Unix seconds plus a zone
 * offset in minutes, and that internal dates are written back in IMAP form. Two tables drive the
 * reading tests. Where a row is marked, it is also checked against Python's email.utils or
 * imaplib, run as a child process through test::Prozess: the row texts are passed as arguments and
 * Python prints one result per line. The output is read back in the order the arguments were
 * pushed, so the argument list and the expected vector must stay in step.
 */
#include "MailDatum.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "hilfen/Testhilfen.h"

namespace nevlo {

// Lets gtest print a Zeitangabe in failure messages as its seconds and offset. It sits in
// namespace nevlo so that argument-dependent lookup finds it.
void PrintTo(const Zeitangabe& zeit, std::ostream* aus) {
    *aus << zeit.sekunden << " (" << zeit.versatzMinuten << " min)";
}

namespace {

// One row for the header parser. erwartet holds only the seconds, or nullopt when the text must be
// refused; offsets are checked in BehaeltDenVersatz.
struct Fall {
    const char* text;
    std::optional<std::int64_t> erwartet;
    // Python's email.utils.parsedate_to_datetime reads it the same; where it does not, the row
    // says why.
    bool wiePython;
};

// Values from Python's email.utils, checked again by PythonLiestDieTabelleGenauso.
const Fall mailDaten[] = {
    {"Wed, 17 Jul 1996 02:44:25 -0700", 837596665, true},
    {"17 Jul 1996 02:44:25 -0700", 837596665, true},
    {"Wed, 17 Jul 1996 02:44 -0700", 837596640, true},
    {"Wed, 17 Jul 96 02:44:25 -0700", 837596665, true},
    {"Mon, 3 Jan 05 10:00:00 +0100", 1104742800, true},
    {"1 Jan 49 00:00:00 +0000", 2493072000, true},
    {"Wed, 17 Jul 1996 02:44:25 EST", 837589465, true},
    {"Wed, 17 Jul 1996 02:44:25 EDT", 837585865, true},
    {"Wed, 17 Jul 1996 02:44:25 CST", 837593065, true},
    {"Wed, 17 Jul 1996 02:44:25 CDT", 837589465, true},
    {"Wed, 17 Jul 1996 02:44:25 MST", 837596665, true},
    {"Wed, 17 Jul 1996 02:44:25 MDT", 837593065, true},
    {"Wed, 17 Jul 1996 02:44:25 PST", 837600265, true},
    {"Wed, 17 Jul 1996 02:44:25 PDT", 837596665, true},
    {"Wed, 17 Jul 1996 02:44:25 GMT", 837571465, true},
    {"Wed, 17 Jul 1996 02:44:25 UT", 837571465, true},
    {"Wed, 17 Jul 1996 02:44:25 UTC", 837571465, true},
    {"Wed, 17 Jul 1996 02:44:25 Z", 837571465, true},
    {"Wed, 17 Jul 1996 02:44:25 A", 837571465, true},
    {"Wed, 17 Jul 1996 02:44:25 -0000", 837571465, true},
    {"Wed, 17 Jul 1996 02:44:25 -0700 (PDT)", 837596665, true},
    {"Tue, 01 Jul 2003 10:52:37 +0200 (CEST)", 1057049557, true},
    {"Wed,17 Jul 1996 02:44:25 +0000", 837571465, true},
    {"wed, 17 jul 1996 02:44:25 gmt", 837571465, true},
    {"Wed, 17 July 1996 02:44:25 +0000", 837571465, true},
    {"Wed, 17 Jul 1996 2:44:25 +0000", 837571465, true},
    {"Wed, 17 Jul 1996 02:44:25 +0530", 837551665, true},
    {"Wed, 17 Jul 1996 02:44:25-0700", 837596665, true},
    {"Thu, 29 Feb 2024 23:59:59 -1200", 1709294399, true},
    {"Sat, 1 Jan 2000 00:00:00 +1400", 946634400, true},
    {"Thu, 01 Jan 1970 00:00:00 +0000", 0, true},
    {"Fri, 31 Dec 1999 23:59:59 -0800", 946713599, true},
    {"Wednesday, 17-Jul-96 02:44:25 GMT", 837571465, true},
    {"  Wed, 17 Jul 1996 02:44:25 -0700  ", 837596665, true},
    // Python takes 50–68 for 2050–2068; mail's own rule makes them 1950–1968.
    {"1 Jan 50 00:00:00 +0000", -631152000, false},
    {"1 Jan 68 00:00:00 +0000", -63158400, false},
    // A three-digit year counts from 1900; Python keeps it as it is.
    {"Wed, 17 Jul 103 02:44:25 +0000", 1058409865, false},
    // Comments may stand anywhere; Python only skips what follows the zone.
    {"Wed, 17 Jul 1996 (Mittwoch) 02:44:25 -0700", 837596665, false},
    {"(x) Wed, (y (nested) z) 17 Jul 1996 02:44:25 -0700 (PDT", 837596665, false},
    {"Wed , 17 Jul 1996 02:44:25 -0700", 837596665, false},
    // Unix time has no leap second: it counts as the second before; Python refuses it.
    {"Sat, 31 Dec 2016 23:59:60 +0000", 1483228799, false},
    {"Fri, 31 Dec 9999 23:59:60 +0000", 253402300799, false},
    // Unreadable: a date without time or zone tells less than the internal date.
    {"", std::nullopt, false},
    {"Mittwoch", std::nullopt, false},
    {"Wed, 17 Jul 1996", std::nullopt, false},
    {"17 Jul 1996 02:44:25", std::nullopt, false},
    {"17 Jul 1996 02:44:25 CEST", std::nullopt, false},
    {"17 Jul 1996 02:44:25 J", std::nullopt, false},
    {"17 Jul 1996 02:44:25 (PDT)", std::nullopt, false},
    {"32 Jul 1996 00:00:00 +0000", std::nullopt, false},
    {"0 Jul 1996 00:00:00 +0000", std::nullopt, false},
    {"29 Feb 2023 00:00:00 +0000", std::nullopt, false},
    {"31 Apr 2023 00:00:00 +0000", std::nullopt, false},
    {"17 Jux 1996 02:44:25 +0000", std::nullopt, false},
    {"17 Jul 1996 24:00:00 +0000", std::nullopt, false},
    {"17 Jul 1996 02:60:00 +0000", std::nullopt, false},
    {"17 Jul 1996 02:44:61 +0000", std::nullopt, false},
    {"17 Jul 1996 02:44:25 +2400", std::nullopt, false},
    {"17 Jul 1996 02:44:25 +0060", std::nullopt, false},
    {"17 Jul 1996 02:44:25 +070", std::nullopt, false},
    {"Xyz, 17 Jul 1996 02:44:25 +0000", std::nullopt, false},
    {"17 Jul 1 02:44:25 +0000", std::nullopt, false},
    {"17 Jul 19960 02:44:25 +0000", std::nullopt, false},
    {"17 Jul 1996 2:4:25 +0000", std::nullopt, false},
    {"Jul 17 1996 02:44:25 +0000", std::nullopt, false},
};

// Worked example from the table: the same clock time reads as 837596665 at -0700 and as 837571465
// at GMT, which is 25200 seconds or 7 hours apart. The table treats "A" as zero offset but refuses
// "J".
TEST(MailDatum, LiestDatumskoepfeAuchInAltenFormen) {
    for (const auto& fall : mailDaten) {
        SCOPED_TRACE(fall.text);
        const auto gelesen = mailDatumLesen(fall.text);
        // Maps a result to its seconds alone, so a nullopt row passes only if parsing fails.
        EXPECT_EQ(gelesen ? std::optional(gelesen->sekunden) : std::nullopt, fall.erwartet);
    }
}

// The script treats results that carry no zone as UTC, so the "-0000" and "A" rows compare against
// 837571465.
TEST(MailDatum, PythonLiestDieTabelleGenauso) {
    std::vector<std::string> argumente = {"/usr/bin/python3", "-c", R"(
import sys, datetime, email.utils
for text in sys.argv[1:]:
    d = email.utils.parsedate_to_datetime(text)
    if d.tzinfo is None:  # "-0000" and zones Python does not know: UTC
        d = d.replace(tzinfo=datetime.timezone.utc)
    print(int(d.timestamp()))
)"};
    std::vector<std::int64_t> erwartet;
    for (const auto& fall : mailDaten) {
        // Only marked rows are sent, and every marked row has a value, so dereferencing erwartet
        // here holds.
        if (!fall.wiePython) continue;
        argumente.push_back(fall.text);
        erwartet.push_back(*fall.erwartet);
    }
    // All output is collected before waiting on the process. The exit-status assertion stops the
    // comparisons if Python failed.
    test::Prozess python(argumente);
    std::istringstream ausgabe(python.restlicheAusgabe());
    ASSERT_EQ(python.warte(), 0);
    for (std::size_t i = 0; i < erwartet.size(); ++i) {
        std::int64_t wert = 0;
        ASSERT_TRUE(ausgabe >> wert);
        // The first three arguments are the interpreter, "-c" and the script, so row i's text is
        // at index i + 3.
        EXPECT_EQ(wert, erwartet[i]) << argumente[i + 3];
        // Also parses the same string with our parser and compares it to Python's value, not only
        // to the table.
        const auto unser = mailDatumLesen(argumente[i + 3]);
        EXPECT_THAT(unser, testing::Optional(testing::Field(&Zeitangabe::sekunden, wert)))
            << argumente[i + 3];
    }
}

// Offsets are kept in minutes east of UTC: -0700 gives -420, +0530 gives 330, and EDT gives -240.
TEST(MailDatum, BehaeltDenVersatz) {
    EXPECT_THAT(mailDatumLesen("Wed, 17 Jul 1996 02:44:25 -0700"),
                testing::Optional(Zeitangabe{837596665, -420}));
    EXPECT_THAT(mailDatumLesen("Wed, 17 Jul 1996 02:44:25 +0530"),
                testing::Optional(Zeitangabe{837551665, 330}));
    EXPECT_THAT(mailDatumLesen("Wed, 17 Jul 1996 02:44:25 EDT"),
                testing::Optional(Zeitangabe{837585865, -240}));
}

// Rows for the strict IMAP internal-date reader. Each row expects the whole Zeitangabe, offset
// included, or nullopt.
const struct {
    const char* text;
    std::optional<Zeitangabe> erwartet;
} imapDaten[] = {
    {"17-Jul-1996 02:44:25 -0700", Zeitangabe{837596665, -420}},
    {" 7-Jul-1996 02:44:25 -0700", Zeitangabe{836732665, -420}},
    {"7-Jul-1996 02:44:25 -0700", Zeitangabe{836732665, -420}},
    {"07-jul-1996 02:44:25 +0000", Zeitangabe{836707465, 0}},
    {"29-Feb-2024 23:59:59 +1400", Zeitangabe{1709200799, 840}},
    {"01-Jan-1970 00:00:00 +0000", Zeitangabe{0, 0}},
    {"31-Dec-1969 23:00:00 -0100", Zeitangabe{0, -60}},
    {"17-Jul-96 02:44:25 -0700", std::nullopt},
    {"17 Jul 1996 02:44:25 -0700", std::nullopt},
    {"17-Jul-1996 02:44 -0700", std::nullopt},
    {"17-Jul-1996 02:44:25", std::nullopt},
    {"17-Jul-1996 02:44:25 -0700 ", std::nullopt},
    {"\"17-Jul-1996 02:44:25 -0700\"", std::nullopt},
    {"30-Feb-2024 00:00:00 +0000", std::nullopt},
    {"17-July-1996 02:44:25 -0700", std::nullopt},
    {"", std::nullopt},
};

// The rows accept a leading blank or a single-digit day and a lowercase month. They refuse a
// two-digit year, spaces for dashes, missing seconds or zone, a trailing blank, quotes and a full
// month name. Example: "31-Dec-1969 23:00:00 -0100" is 00:00 UTC on 1 Jan 1970, so it reads as 0.
TEST(MailDatum, LiestInterneDatenStreng) {
    for (const auto& fall : imapDaten) {
        SCOPED_TRACE(fall.text);
        EXPECT_EQ(imapDatumLesen(fall.text), fall.erwartet);
    }
}

// Internaldate2tuple yields a local time tuple, and time.mktime turns it back into seconds in the
// local zone. That is why the child runs with TZ set to UTC.
TEST(MailDatum, ImaplibLiestInterneDatenGenauso) {
    std::vector<std::string> argumente = {"/usr/bin/python3", "-c", R"(
import sys, time, imaplib
for text in sys.argv[1:]:
    print(int(time.mktime(imaplib.Internaldate2tuple(('INTERNALDATE "%s"' % text).encode()))))
)"};
    std::vector<std::int64_t> erwartet;
    for (const auto& fall : imapDaten) {
        // imaplib wants the day with two digits or a blank, and the month as "Jul".
        if (!fall.erwartet || fall.text[0] == '7' || fall.text[3] == 'j') continue;
        argumente.push_back(fall.text);
        erwartet.push_back(fall.erwartet->sekunden);
    }
    test::Prozess python(argumente, {{"TZ", "UTC"}});
    std::istringstream ausgabe(python.restlicheAusgabe());
    ASSERT_EQ(python.warte(), 0);
    for (std::size_t i = 0; i < erwartet.size(); ++i) {
        std::int64_t wert = 0;
        ASSERT_TRUE(ausgabe >> wert);
        EXPECT_EQ(wert, erwartet[i]) << argumente[i + 3];
    }
}

// Accepts either the internal-date form or the header form, giving the same Zeitangabe. Text
// matching neither gives nullopt.
TEST(MailDatum, DatumLiestBeideFormen) {
    EXPECT_THAT(datumLesen("17-Jul-1996 02:44:25 -0700"),
                testing::Optional(Zeitangabe{837596665, -420}));
    EXPECT_THAT(datumLesen("Wed, 17 Jul 1996 02:44:25 -0700"),
                testing::Optional(Zeitangabe{837596665, -420}));
    EXPECT_EQ(datumLesen("gestern"), std::nullopt);
}

// The expected strings show that the day is always written with two digits and that -1 second
// becomes 31 Dec 1969 23:59:59. Year 9999 is also covered.
TEST(MailDatum, SchreibtInterneDatenWieImaplib) {
    struct Fall {
        std::int64_t sekunden;
        int versatz;
        std::string_view erwartet;
    };
    // Example: 1709294399 is 1 Mar 2024 11:59:59 UTC; shifting by -720 minutes gives 29-Feb-2024
    // 23:59:59 -1200.
    const Fall faelle[] = {
        {837596665, -420, "17-Jul-1996 02:44:25 -0700"},
        {836732665, -420, "07-Jul-1996 02:44:25 -0700"},
        {0, 0, "01-Jan-1970 00:00:00 +0000"},
        {0, -60, "31-Dec-1969 23:00:00 -0100"},
        {-1, 0, "31-Dec-1969 23:59:59 +0000"},
        {1709200799, 840, "29-Feb-2024 23:59:59 +1400"},
        {1709294399, -720, "29-Feb-2024 23:59:59 -1200"},
        {951782400, 330, "29-Feb-2000 05:30:00 +0530"},
        {253402300799, 0, "31-Dec-9999 23:59:59 +0000"},
    };
    // Builds a datetime with the given offset and formats it with Time2Internaldate, stripping the
    // quotes that function puts around its result.
    std::vector<std::string> argumente = {"/usr/bin/python3", "-c", R"(
import sys, datetime, imaplib
for paar in sys.argv[1:]:
    sekunden, versatz = map(int, paar.split())
    zone = datetime.timezone(datetime.timedelta(minutes=versatz))
    print(imaplib.Time2Internaldate(datetime.datetime.fromtimestamp(sekunden, zone)).strip('"'))
)"};
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.erwartet);
        EXPECT_EQ(imapDatum(fall.sekunden, fall.versatz), fall.erwartet);
        // A round trip, writing and then reading, must give back the same seconds and offset.
        EXPECT_THAT(imapDatumLesen(imapDatum(fall.sekunden, fall.versatz)),
                    testing::Optional(Zeitangabe{fall.sekunden, fall.versatz}));
        // Seconds and offset go as one argument, separated by a blank, which the script splits
        // apart.
        argumente.push_back(std::to_string(fall.sekunden) + " " + std::to_string(fall.versatz));
    }
    test::Prozess python(argumente);
    std::istringstream ausgabe(python.restlicheAusgabe());
    ASSERT_EQ(python.warte(), 0);
    // Python prints one line per argument in table order, so its lines are matched to the rows by
    // position.
    for (const auto& fall : faelle) {
        std::string zeile;
        ASSERT_TRUE(std::getline(ausgabe, zeile));
        EXPECT_EQ(zeile, fall.erwartet);
    }
}

}  // namespace
}  // namespace nevlo

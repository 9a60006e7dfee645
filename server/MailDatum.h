#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nevlo {

// Dates of mail headers and of IMAP, read into Unix seconds and written back. Pure functions:
// nothing here looks at the clock or the local time zone.

// A point in time and the zone offset it was written with.
struct Zeitangabe {
    std::int64_t sekunden = 0;  // Unix seconds, UTC
    int versatzMinuten = 0;     // the writer's offset east of UTC: -0700 is -420
    bool operator==(const Zeitangabe&) const = default;
};

// A Date header: "[Mon,] 17 Jul 1996 02:44:25 -0700" with what older mail programs wrote:
// comments anywhere ("(PDT)"), no weekday, no seconds, a two-digit year (00–49 → 20xx, 50–99 →
// 19xx) or a three-digit one (+1900), "-" between day, month and year, full month or day names,
// the zone names UT, UTC, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST, PDT, AST, ADT, and single
// military letters, which carry no reliable offset and count as UTC. A second of 60 (a leap
// second) counts as 59. Text after the zone is ignored. nullopt when
// day, month, year, time or zone is missing or out of range: such a date is no better than none.
std::optional<Zeitangabe> mailDatumLesen(std::string_view text);

// An IMAP internal date without its quotes: "17-Jul-1996 02:44:25 -0700"; the day may be one
// digit with or without a leading blank. nullopt for anything else.
std::optional<Zeitangabe> imapDatumLesen(std::string_view text);

// Either form: the internal date when the text is one, else the Date header form.
std::optional<Zeitangabe> datumLesen(std::string_view text);

// The IMAP internal date of `sekunden` written in the zone `versatzMinuten` (-1439 to 1439):
// "17-Jul-1996 02:44:25 -0700", the day always with two digits. For APPEND, inside quotes.
std::string imapDatum(std::int64_t sekunden, int versatzMinuten = 0);

}  // namespace nevlo

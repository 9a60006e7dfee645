#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nevlo::imap {

// UID sets as IMAP writes them: "1:3,7". A UID is a 32-bit number from 1 up; 0 is no UID.

// A run of UIDs from `von` to `bis`, both included; von <= bis.
struct UidBereich {
    std::uint32_t von = 0;
    std::uint32_t bis = 0;
    bool operator==(const UidBereich&) const = default;
};

// The set for a command: keeps the numbers from 1 to 4294967295 (anything else is no UID and
// would make the server refuse the whole command), drops duplicates, sorts them and folds runs of
// consecutive numbers: {7, 3, 1, 2, 2} → "1:3,7". Throws ImapFehler "Keine gültigen Nachrichten"
// when nothing is left.
std::string uidMenge(std::span<const std::int64_t> uids);

// A set as a server sends it (COPYUID, APPENDUID, ESEARCH): ranges in the order written, "5:3"
// read as 3 to 5. nullopt when the text is anything but numbers from 1 up joined by ":" and ","
// ("*" included: it names no fixed UID).
std::optional<std::vector<UidBereich>> uidMengeLesen(std::string_view text);

// How many UIDs the ranges hold, overlaps counted twice.
std::uint64_t uidAnzahl(std::span<const UidBereich> bereiche);

// The UIDs of the ranges in order, each range ascending; nullopt when there would be more than
// `hoechstens` of them (a server can name four billion UIDs in a dozen bytes).
std::optional<std::vector<std::uint32_t>> uidsAus(std::span<const UidBereich> bereiche,
                                                  std::size_t hoechstens);

}  // namespace nevlo::imap

/*
 * Turns lists of UID numbers into IMAP set text and reads such text back into ranges. uidMenge
 * filters, sorts, deduplicates and folds runs into "a:b" pieces. uidMengeLesen parses with
 * verbraucheUid and the shared verbrauche helper. uidAnzahl counts what ranges hold, and uidsAus
 * uses that count to refuse oversized sets before expanding them. Parsed ranges are meant to go
 * through uidsAus with a bound rather than be expanded by hand.
 */
#include "UidMenge.h"

#include "grundlagen/Fehler.h"
#include "grundlagen/Text.h"

#include <algorithm>
#include <limits>

namespace nevlo::imap {

namespace {

// Held as int64 so it compares without wrapping against both the signed input of uidMenge and the
// unsigned numbers the parser returns.
constexpr std::int64_t groessteUid = std::numeric_limits<std::uint32_t>::max();

// Parses on a copy and moves `rest` forward only on success; 0 and anything above 4294967295 count
// as failures.
std::optional<std::uint32_t> verbraucheUid(std::string_view& rest) {
    std::string_view versuch = rest;
    const auto zahl = verbraucheZahl(versuch);
    if (!zahl || *zahl == 0 || *zahl > static_cast<std::uint64_t>(groessteUid)) {
        return std::nullopt;
    }
    rest = versuch;
    return static_cast<std::uint32_t>(*zahl);
}

}  // namespace

std::string uidMenge(std::span<const std::int64_t> uids) {
    std::vector<std::uint32_t> gueltig;
    gueltig.reserve(uids.size());
    for (const auto uid : uids) {
        // Out-of-range values such as 0, -5 or 4294967296 are dropped here rather than rejected.
        if (uid >= 1 && uid <= groessteUid) gueltig.push_back(static_cast<std::uint32_t>(uid));
    }
    if (gueltig.empty()) throw ImapFehler("Keine gültigen Nachrichten");
    std::sort(gueltig.begin(), gueltig.end());
    // After sorting, unique leaves strictly increasing numbers, which the run folding below
    // depends on.
    gueltig.erase(std::unique(gueltig.begin(), gueltig.end()), gueltig.end());

    std::string menge;
    std::size_t i = 0;
    // Example {1, 2, 3, 7}: from i=0 the run reaches index 2 and writes "1:3"; i becomes 3 and
    // ",7" follows.
    while (i < gueltig.size()) {
        std::size_t ende = i;
        while (ende + 1 < gueltig.size() && gueltig[ende + 1] == gueltig[ende] + 1)
            ++ende;
        if (!menge.empty()) menge += ',';
        menge += std::to_string(gueltig[i]);
        if (ende > i) {
            menge += ':';
            menge += std::to_string(gueltig[ende]);
        }
        i = ende + 1;
    }
    return menge;
}

std::optional<std::vector<UidBereich>> uidMengeLesen(std::string_view text) {
    std::vector<UidBereich> bereiche;
    std::string_view rest = text;
    // The do-while demands at least one number, so empty text gives nullopt, and so does a
    // trailing "," with nothing after it.
    do {
        const auto von = verbraucheUid(rest);
        if (!von) return std::nullopt;
        std::uint32_t bis = *von;
        if (verbrauche(rest, ":")) {
            const auto ende = verbraucheUid(rest);
            if (!ende) return std::nullopt;
            bis = *ende;
        }
        // A reversed range such as "5:3" is stored as {3, 5}.
        bereiche.push_back({std::min(*von, bis), std::max(*von, bis)});
    } while (verbrauche(rest, ","));
    // Leftover text like " " or "*" makes the whole set invalid.
    if (!rest.empty()) return std::nullopt;
    return bereiche;
}

std::uint64_t uidAnzahl(std::span<const UidBereich> bereiche) {
    std::uint64_t anzahl = 0;
    for (const auto& bereich : bereiche)
        anzahl += std::uint64_t{bereich.bis} - bereich.von + 1;
    return anzahl;
}

std::optional<std::vector<std::uint32_t>> uidsAus(std::span<const UidBereich> bereiche,
                                                  std::size_t hoechstens) {
    // Checked before reserving, so a huge range never triggers a huge allocation.
    if (uidAnzahl(bereiche) > hoechstens) return std::nullopt;
    std::vector<std::uint32_t> uids;
    uids.reserve(static_cast<std::size_t>(uidAnzahl(bereiche)));
    for (const auto& bereich : bereiche) {
        // The counter is 64-bit because a uint32 counter would wrap at bis = 4294967295 and never
        // end.
        for (std::uint64_t uid = bereich.von; uid <= bereich.bis; ++uid) {
            uids.push_back(static_cast<std::uint32_t>(uid));
        }
    }
    return uids;
}

}  // namespace nevlo::imap

/*
 * Checks that jetzt() follows the system clock in three cases: with no offset, with an offset set
 * in the process through setzeUhrVersatz, and with a signed offset in seconds read from the file
 * named by NEVLO_MAIL_UHR_DATEI.
 */
#include "grundlagen/Zeit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

// Whole seconds since the epoch, read straight from the system clock; no offset applies to this
// reference.
std::int64_t systemzeit() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(Zeit, TestsStellenDieUhrImProzessUndUeberEineDatei) {
    // Differences are checked with a generous margin: the point is the hour, not the speed.
    EXPECT_LE(std::abs(jetzt() - systemzeit()), 5);

    setzeUhrVersatz(3600);
    EXPECT_LE(std::abs(jetzt() - systemzeit() - 3600), 5);
    // The offset goes back to zero so that the file check below measures the file's offset alone.
    setzeUhrVersatz(0);

    test::TempOrdner ordner;
    test::schreibe(ordner / "uhr", "-7200\n");
    ::setenv("NEVLO_MAIL_UHR_DATEI", (ordner / "uhr").c_str(), 1);
    EXPECT_LE(std::abs(jetzt() - systemzeit() + 7200), 5);
    // The file is rewritten between two calls, without a line end this time, and the new value
    // must show at once.
    test::schreibe(ordner / "uhr", "86400");
    EXPECT_LE(std::abs(jetzt() - systemzeit() - 86400), 5) << "read again on every call";
    ::unsetenv("NEVLO_MAIL_UHR_DATEI");
    EXPECT_LE(std::abs(jetztMillisekunden() / 1000 - systemzeit()), 5);
}

}  // namespace
}  // namespace nevlo

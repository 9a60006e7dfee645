/*
 * Tests Sperre, a lock held through a lock file. warte blocks until the lock is free, versuche
 * gives up at once with an empty optional, and the lock lasts as long as the object that owns it,
 * moves included. Threads and forked processes each lock, read, change and rewrite one JSON
 * counter, and the final count shows whether any update was lost. A further test reads without the
 * lock while a writer keeps replacing the file.
 */
#include "grundlagen/Sperre.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "grundlagen/Json.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

namespace fs = std::filesystem;

// One update as every writer of a shared file does it: lock, read, change, write whole.
void erhoeheZaehler(const fs::path& datei, const fs::path& sperrdatei) {
    // The lock stays held until the function returns, so it covers both the read and the write.
    const Sperre sperre = Sperre::warte(sperrdatei);
    Json stand = leseJsonObjektFuerAenderung(datei);
    // A missing file reads as an empty object, so the first update writes 1.
    stand["zaehler"] = stand.value("zaehler", 0) + 1;
    schreibeJsonDatei(datei, stand);
}

int zaehlerIn(const fs::path& datei) {
    const JsonDatei gelesen = leseJsonDatei(datei);
    // -1 marks a missing or unreadable file, which no expected count can match.
    if (gelesen.zustand != JsonDatei::Zustand::Gelesen) return -1;
    return gelesen.wert.value("zaehler", -1);
}

TEST(Sperre, ThreadsVerlierenKeineAenderung) {
    test::TempOrdner ordner;
    const auto datei = ordner / "stand.json";
    const auto sperrdatei = ordner / "stand.sperre";
    constexpr int threads = 8;
    constexpr int runden = 50;
    std::atomic<int> fehler{0};
    std::vector<std::thread> arbeiter;
    for (int nummer = 0; nummer < threads; ++nummer) {
        // Each thread makes its own Sperre on the same file, so the lock must also keep threads of
        // one process apart.
        arbeiter.emplace_back([&] {
            for (int runde = 0; runde < runden; ++runde) {
                try {
                    erhoeheZaehler(datei, sperrdatei);
                } catch (const std::exception&) {
                    ++fehler;
                }
            }
        });
    }
    for (auto& thread : arbeiter)
        thread.join();
    EXPECT_EQ(fehler.load(), 0);
    // 8 threads times 50 rounds must give exactly 400; a lost read-modify-write leaves less.
    EXPECT_EQ(zaehlerIn(datei), threads * runden);
}

TEST(Sperre, ProzesseVerlierenKeineAenderung) {
    test::TempOrdner ordner;
    const auto datei = ordner / "stand.json";
    const auto sperrdatei = ordner / "stand.sperre";
    constexpr int prozesse = 4;
    constexpr int runden = 50;
    std::vector<pid_t> kinder;
    for (int nummer = 0; nummer < prozesse; ++nummer) {
        // Each child runs its rounds and leaves with _exit, which skips the exit handlers
        // inherited from the parent; status 1 reports a thrown exception.
        const pid_t kind = ::fork();
        ASSERT_GE(kind, 0) << "fork";
        if (kind == 0) {
            int status = 0;
            try {
                for (int runde = 0; runde < runden; ++runde)
                    erhoeheZaehler(datei, sperrdatei);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        kinder.push_back(kind);
    }
    for (const pid_t kind : kinder) {
        int status = 0;
        // Waits for every child; a crash or a nonzero exit fails the test.
        ASSERT_EQ(::waitpid(kind, &status, 0), kind);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << kind;
    }
    // 4 processes times 50 rounds must give exactly 200.
    EXPECT_EQ(zaehlerIn(datei), prozesse * runden);
}

TEST(Sperre, VersucheGibtNachWennSieGehaltenWird) {
    test::TempOrdner ordner;
    const auto sperrdatei = ordner / "lauf.sperre";
    std::promise<void> gesperrt;
    std::promise<void> freigeben;
    std::thread halter([&] {
        const Sperre sperre = Sperre::warte(sperrdatei);
        // Signals the main thread only once the lock is taken, so the check below runs while it is
        // held.
        gesperrt.set_value();
        freigeben.get_future().wait();
    });
    gesperrt.get_future().wait();
    EXPECT_FALSE(Sperre::versuche(sperrdatei).has_value()) << "held by another thread";
    freigeben.set_value();
    halter.join();

    std::optional<Sperre> erste = Sperre::versuche(sperrdatei);
    ASSERT_TRUE(erste.has_value()) << "free after release";
    EXPECT_FALSE(Sperre::versuche(sperrdatei).has_value()) << "versuche takes the lock too";
    // Moving hands the lock on; only the end of the last owner frees it.
    std::optional<Sperre> verschoben(std::move(*erste));
    // Resetting the moved-from optional must not release a lock it no longer owns.
    erste.reset();
    EXPECT_FALSE(Sperre::versuche(sperrdatei).has_value()) << "after the move";
    verschoben.reset();
    EXPECT_TRUE(Sperre::versuche(sperrdatei).has_value()) << "after the owner ended";
}

TEST(Sperre, OhneOrdnerWirftSie) {
    test::TempOrdner ordner;
    // Neither call creates a missing folder for the lock file; both throw instead.
    EXPECT_THROW(Sperre::warte(ordner / "fehlt" / "x.sperre"), std::system_error);
    EXPECT_THROW(Sperre::versuche(ordner / "fehlt" / "x.sperre"), std::system_error);
}

// Readers take no lock: while a writer replaces the file again and again, every read must find a
// whole object, never a truncated or half-written one.
TEST(Sperre, LeserSiehtNurGanzeStaende) {
    test::TempOrdner ordner;
    const auto datei = ordner / "stand.json";
    const auto sperrdatei = ordner / "stand.sperre";
    // Large enough that a file written in place would be caught part-way.
    auto stand = [](int nummer) {
        // Each state's content follows from its number alone, so a reader can rebuild the expected
        // object and compare.
        return Json{{"nummer", nummer}, {"fuellung", std::string(100000 + nummer, 'x')}};
    };
    schreibeJsonDatei(datei, stand(0));

    constexpr int ersetzungen = 100;
    std::atomic<bool> fertig{false};
    std::thread schreiber([&] {
        for (int nummer = 1; nummer <= ersetzungen; ++nummer) {
            const Sperre sperre = Sperre::warte(sperrdatei);
            schreibeJsonDatei(datei, stand(nummer));
        }
        fertig = true;
    });

    int lesungen = 0;
    int schlechte = 0;
    std::string ersterFehler;
    int letzteNummer = 0;
    // Reads again and again until the writer has finished its last replacement.
    while (!fertig) {
        const JsonDatei gelesen = leseJsonDatei(datei);
        ++lesungen;
        const bool ganz = gelesen.zustand == JsonDatei::Zustand::Gelesen &&
                          gelesen.wert.is_object() && gelesen.wert.contains("nummer") &&
                          gelesen.wert == stand(gelesen.wert["nummer"].get<int>());
        if (!ganz) {
            // Only the first failure is described, while the count keeps going.
            if (schlechte++ == 0) {
                ersterFehler = "read " + std::to_string(lesungen) + ": state " +
                               std::to_string(static_cast<int>(gelesen.zustand));
            }
            continue;
        }
        const int nummer = gelesen.wert["nummer"].get<int>();
        // Each replacement raises the number, so a smaller number than in the previous read is a
        // failure.
        if (nummer < letzteNummer && schlechte++ == 0) ersterFehler = "went back in time";
        letzteNummer = nummer;
    }
    schreiber.join();
    EXPECT_EQ(schlechte, 0) << ersterFehler;
    EXPECT_GT(lesungen, 0);
    // After the loop the file must hold the last state, number 100.
    EXPECT_EQ(leseJsonDatei(datei).wert, stand(ersetzungen));
    // No shared temporary file may remain after the last replacement.
    EXPECT_FALSE(fs::exists(ordner / "stand.json.neu"));
}

}  // namespace
}  // namespace nevlo

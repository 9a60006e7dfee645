/*
 * Tests the file helpers. GanzeDatei writes new content beside the target and replaces the target
 * only on festschreiben; an object that ends without it leaves the old file and no leftover.
 * schreibeGanzeDatei does the same in one call and sets exact permissions. leseDatei tells a
 * missing file from an empty one and throws for other unreadable paths, and ordnerAnlegen creates
 * missing parents with a given mode. Umask, namenIn and rechteVon let the tests pin the process
 * umask and inspect the folder afterwards.
 */
#include "grundlagen/Datei.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

namespace fs = std::filesystem;
using Neuname = GanzeDatei::Neuname;

// Sets the process umask for one test and restores it afterwards.
class Umask {
public:
    // umask returns the previous mask, which is kept for the destructor; the mask is process-wide,
    // so it holds for every thread while the object lives.
    explicit Umask(mode_t maske) : alt_(::umask(maske)) {}
    // A copy would restore the old mask a second time.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    ~Umask() { ::umask(alt_); }

private:
    mode_t alt_;
};

// Sorted so that comparisons do not depend on directory order.
std::vector<std::string> namenIn(const fs::path& ordner) {
    std::vector<std::string> namen;
    for (const auto& eintrag : fs::directory_iterator(ordner)) {
        namen.push_back(eintrag.path().filename().string());
    }
    std::sort(namen.begin(), namen.end());
    return namen;
}

mode_t rechteVon(const fs::path& pfad) {
    struct stat info {};
    // A failed stat returns all bits set, which matches no expected mode, so a missing path fails
    // the comparison.
    if (::stat(pfad.c_str(), &info) != 0) return static_cast<mode_t>(-1);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return info.st_mode & 07777;
}

TEST(GanzeDatei, OhneFestschreibenBleibtDasZielUnberuehrt) {
    test::TempOrdner ordner;
    const auto ziel = ordner / "konto.json";
    test::schreibe(ziel, "alt");
    // Both naming modes must behave the same when the object ends without festschreiben.
    for (const Neuname neuname : {Neuname::Gemeinsam, Neuname::Eindeutig}) {
        SCOPED_TRACE(neuname == Neuname::Gemeinsam ? "gemeinsam" : "eindeutig");
        {
            GanzeDatei datei(ziel, 0600, neuname);
            datei.schreibe("neu");
            // The folder holds the untouched target plus the temporary file.
            EXPECT_EQ(namenIn(ordner.pfad()).size(), 2u) << "the new content goes beside";
            if (neuname == Neuname::Gemeinsam) {
                // Only the shared mode's temporary name is fixed, as the target name plus ".neu";
                // the unique name is only counted.
                EXPECT_TRUE(fs::exists(ordner / "konto.json.neu"));
            }
            EXPECT_EQ(test::lies(ziel), "alt");
        }
        // Ending the object without festschreiben removes the temporary file and leaves the target
        // as it was.
        EXPECT_EQ(test::lies(ziel), "alt");
        EXPECT_EQ(namenIn(ordner.pfad()), std::vector<std::string>{"konto.json"});
    }
}

TEST(GanzeDatei, FestschreibenSetztGenauDieVerlangtenRechte) {
    struct Fall {
        mode_t umask;
        mode_t rechte;
    };
    // If the umask applied, umask 077 would turn 0640 into 0600 and umask 0777 would leave 0000,
    // so each row shows the mode is set exactly regardless of the mask.
    const Fall faelle[] = {{0, 0600}, {0, 0640}, {077, 0640}, {022, 0666}, {0777, 0600}};
    test::TempOrdner ordner;
    const auto ziel = ordner / "datei";
    int nummer = 0;
    for (const auto& fall : faelle) {
        SCOPED_TRACE(testing::Message()
                     << "umask " << std::oct << fall.umask << ", rechte " << fall.rechte);
        const Umask maske(fall.umask);
        // The target exists with other permissions; the new file must not inherit them.
        test::schreibe(ziel, "alt");
        // Gives the old target mode 0777, which the replacement must not carry over.
        fs::permissions(ziel, fs::perms::all);
        const std::string inhalt = "Inhalt " + std::to_string(++nummer);
        schreibeGanzeDatei(ziel, inhalt, fall.rechte);
        EXPECT_EQ(rechteVon(ziel), fall.rechte);
        EXPECT_EQ(test::lies(ziel), inhalt);
        // No temporary file may remain after the rename.
        EXPECT_EQ(namenIn(ordner.pfad()), std::vector<std::string>{"datei"});
    }
}

TEST(GanzeDatei, EindeutigeNeunamenStoerenSichNicht) {
    test::TempOrdner ordner;
    const auto ziel = ordner / "stand";
    {
        // With unique temporary names, two pending writers to the same target must not overwrite
        // each other's content.
        GanzeDatei erste(ziel, 0600, Neuname::Eindeutig);
        GanzeDatei zweite(ziel, 0600, Neuname::Eindeutig);
        erste.schreibe("erste, lang");
        zweite.schreibe("zweite");
        // Committing the first writer must not disturb the second writer's temporary file, and the
        // later commit wins.
        erste.festschreiben();
        EXPECT_EQ(test::lies(ziel), "erste, lang");
        zweite.festschreiben();
        EXPECT_EQ(test::lies(ziel), "zweite");
    }
    EXPECT_EQ(namenIn(ordner.pfad()), std::vector<std::string>{"stand"});

    // Writers without a lock, all at once: every rename lands a whole file and nothing is left.
    constexpr int threads = 4;
    constexpr int runden = 25;
    std::atomic<int> fehler{0};
    std::vector<std::thread> schreiber;
    for (int nummer = 0; nummer < threads; ++nummer) {
        schreiber.emplace_back([&, nummer] {
            for (int runde = 0; runde < runden; ++runde) {
                try {
                    // Both the length and the letter encode the thread number, so thread 2 writes
                    // 1002 times 'c' and the final file can be matched to exactly one writer.
                    schreibeGanzeDatei(ziel, std::string(1000 + nummer, 'a' + nummer), 0600,
                                       Neuname::Eindeutig);
                } catch (const std::exception&) {
                    ++fehler;
                }
            }
        });
    }
    for (auto& thread : schreiber)
        thread.join();
    EXPECT_EQ(fehler.load(), 0);
    const std::string inhalt = test::lies(ziel);
    ASSERT_FALSE(inhalt.empty());
    // The first byte names the writer, and the rest must be that writer's exact content, which a
    // mix of two writes would fail.
    const int nummer = inhalt[0] - 'a';
    EXPECT_EQ(inhalt, std::string(1000 + nummer, 'a' + nummer));
    EXPECT_EQ(namenIn(ordner.pfad()), std::vector<std::string>{"stand"});
}

TEST(LeseDatei, GanzerInhaltOderNichtsOderFehler) {
    test::TempOrdner ordner;
    // Larger than one read and with every byte value, NUL included.
    std::string gross;
    for (int i = 0; i < 200000; ++i)
        gross += static_cast<char>(i * 7 % 256);
    schreibeGanzeDatei(ordner / "gross", gross);
    test::schreibe(ordner / "leer", "");
    fs::create_directory(ordner / "ordner");

    EXPECT_EQ(leseDatei(ordner / "gross"), gross);
    EXPECT_EQ(leseDatei(ordner / "leer"), std::string()) << "empty is not missing";
    // A missing file gives no value rather than an exception, even when a parent folder is missing
    // too.
    EXPECT_EQ(leseDatei(ordner / "fehlt"), std::nullopt);
    EXPECT_EQ(leseDatei(ordner / "fehlt" / "tiefer"), std::nullopt);
    // A folder exists but cannot be read as a file, so this is an error and not "missing".
    EXPECT_THROW(leseDatei(ordner / "ordner"), std::system_error);
}

TEST(OrdnerAnlegen, LegtFehlendeElternMitDenRechtenAn) {
    struct Fall {
        const char* name;
        mode_t umask;
        mode_t rechte;
    };
    // The first row relies on the default mode being 0700; the second asks for 0750 under umask
    // 077, which would give 0700 if the mask applied.
    const Fall faelle[] = {{"vorgabe", 0, 0700}, {"gegen umask", 077, 0750}};
    test::TempOrdner ordner;
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        const Umask maske(fall.umask);
        const fs::path basis = ordner / fall.name;
        const fs::path tief = basis / "b" / "c";
        const bool angelegt =
            fall.rechte == 0700 ? ordnerAnlegen(tief) : ordnerAnlegen(tief, fall.rechte);
        ASSERT_TRUE(angelegt);
        for (const fs::path& stufe : {basis, basis / "b", tief}) {
            SCOPED_TRACE(stufe.string());
            EXPECT_TRUE(fs::is_directory(stufe));
            // Every level created, parents included, gets the requested mode.
            EXPECT_EQ(rechteVon(stufe), fall.rechte);
        }
        EXPECT_TRUE(ordnerAnlegen(tief)) << "an existing folder is fine";
    }
}

TEST(OrdnerAnlegen, ScheitertAnEinerDateiImWeg) {
    test::TempOrdner ordner;
    test::schreibe(ordner / "datei", "x");
    // A file at the path, or on the way to it, makes creation return false instead of throwing.
    EXPECT_FALSE(ordnerAnlegen(ordner / "datei"));
    EXPECT_FALSE(ordnerAnlegen(ordner / "datei" / "unter"));
    // A trailing slash leaves an empty last component, which must not stop creation.
    EXPECT_TRUE(ordnerAnlegen(ordner / "mit" / "schraegstrich/"));
    EXPECT_TRUE(fs::is_directory(ordner / "mit" / "schraegstrich"));
}

}  // namespace
}  // namespace nevlo

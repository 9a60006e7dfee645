/*
 * Exercises the login form challenge. Puzzle::formular issues a token "zeichen" made of base64
 * JSON, a dot and a hex HMAC, plus, when built with pictures, a background and a piece image.
 * pruefen checks a guessed gap position against the token, and einloesen spends a form exactly
 * once. Each test gets its own temporary data folder, so the secrets and the state file
 * postfach/formulare.json start fresh. Helpers open the sealed gap position with the folder's
 * puzzle key, as the server does, so the tests know the correct answer. A clock offset simulates
 * expiry, and builds without pictures test only the arithmetic variant.
 */
#include "Puzzle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "Konfiguration.h"
#include "grundlagen/Bild.h"
#include "grundlagen/Krypto.h"
#include "grundlagen/Text.h"
#include "grundlagen/Zeit.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using Ergebnis = Puzzle::Ergebnis;

// Moves the program's clock for one test and puts it back even when the test fails.
class Uhrversatz {
public:
    // Adds the offset in seconds to the clock that jetzt() and the puzzle code read.
    explicit Uhrversatz(std::int64_t sekunden) { setzeUhrVersatz(sekunden); }
    // Resets to zero, not to any earlier offset, so instances must not be nested.
    ~Uhrversatz() { setzeUhrVersatz(0); }
};

std::string zeichenVon(const Json& formular) {
    // at() throws when the field is missing, so a malformed form fails the test loudly instead of
    // yielding an empty token.
    return formular.at("zeichen").get<std::string>();
}

// A data folder in a fresh temporary folder, and a puzzle with the shipped pictures of the
// packed web folder.
class PuzzleTest : public testing::Test {
protected:
    // Members initialise in declaration order: the folder first, then the data folder inside it,
    // then the puzzle over that data folder. Reordering them would build each one on an object not
    // yet constructed.
    test::TempOrdner ordner_;
    Datenordner daten_{ordner_.pfad()};
    Puzzle puzzle_{daten_, Konfiguration::lade(test::gepackterWebordner())};
};

#ifndef NEVLO_OHNE_BILDER

Json inhaltDesZeichens(const Json& formular) {
    // The token is payload, '.', signature. If there is no dot, find returns npos and substr keeps
    // the whole string. Any decode or parse failure yields a null Json rather than throwing.
    const std::string zeichen = zeichenVon(formular);
    const auto text = base64Streng(zeichen.substr(0, zeichen.find('.')));
    const auto inhalt = text ? jsonLesen(*text) : std::nullopt;
    return inhalt ? *inhalt : Json();
}

// The gap's x position, read from the sealed token the way the server does.
int lueckeX(const Datenordner& daten, const Json& formular) {
    // Field "x" is base64 of the nonce followed by the sealed text. Anything no longer than the
    // nonce cannot hold ciphertext. Every failure returns -1000, far outside the valid range of 58
    // to 255, so an unreadable token can never produce a hit by accident.
    const auto box = base64Streng(inhaltDesZeichens(formular).value("x", ""));
    if (!box || box->size() <= geheimboxNonceBytes) return -1000;
    // Arguments are ciphertext first and nonce second, both cut from the same decoded box.
    const auto text =
        geheimboxOeffnen(box->substr(geheimboxNonceBytes), box->substr(0, geheimboxNonceBytes),
                         daten.puzzleSchluessel());
    // The sealed plaintext is the decimal x position. std::stoi throws if it is not numeric.
    return text ? std::stoi(*text) : -1000;
}

std::string pngAusAdresse(const Json& adresse) {
    constexpr std::string_view anfang = "data:image/png;base64,";
    const std::string text = adresse.get<std::string>();
    // The check records a failure but carries on. A bad decode turns into an empty string, which
    // the PNG decoder then rejects.
    EXPECT_TRUE(text.starts_with(anfang));
    return base64Streng(std::string_view(text).substr(anfang.size())).value_or("");
}

std::vector<int> zahlenAus(const std::string& text) {
    std::istringstream ein(text);
    std::vector<int> zahlen;
    // Reads whitespace-separated integers until the end or the first non-number. For example, "320
    // 180 61 48\n0 0" gives {320, 180, 61, 48, 0, 0}.
    for (int zahl = 0; ein >> zahl;)
        zahlen.push_back(zahl);
    return zahlen;
}

// Pillow, an independent decoder, reads both PNGs: the sizes, the piece's alpha at the corners of
// its right strip (outside the nose) and inside, and one pixel of the piece against the same
// spot of the darkened background.
constexpr const char* pillowSkript = R"(
import sys
from PIL import Image
bg = Image.open(sys.argv[1]); pc = Image.open(sys.argv[2])
assert bg.format == "PNG" and pc.format == "PNG"
bg = bg.convert("RGBA"); pc = pc.convert("RGBA")
x, y = int(sys.argv[3]), int(sys.argv[4])
print(*bg.size, *pc.size)
print(*(pc.getpixel(p)[3] for p in [(50, 0), (60, 0), (50, 47), (60, 47), (60, 24)]))
print(*(pc.getpixel(p)[3] for p in [(0, 0), (24, 24), (52, 24), (47, 0)]))
print(*pc.getpixel((24, 24))[:3], *bg.getpixel((x + 24, y + 24))[:3])
)";

TEST_F(PuzzleTest, BilderZeigenLueckeUndTeil) {
    const Json formular = puzzle_.formular();
    const Json& bilder = formular.at("puzzle");
    EXPECT_EQ(bilder.at("w"), 320);
    EXPECT_EQ(bilder.at("h"), 180);
    EXPECT_EQ(bilder.at("piece"), 61);
    EXPECT_EQ(bilder.at("ph"), 48);
    const int y = bilder.at("y").get<int>();
    const int x = lueckeX(daten_, formular);
    // The ranges keep the piece inside the 320 by 180 picture. 124 + 48 = 172 leaves 8 rows below,
    // matching the 8 above, and 255 + 61 = 316 still fits within 320.
    EXPECT_GE(y, 8);
    EXPECT_LE(y, 124);
    EXPECT_GE(x, 58);
    EXPECT_LE(x, 255);

    test::schreibe(ordner_ / "bg.png", pngAusAdresse(bilder.at("bg")));
    test::schreibe(ordner_ / "pc.png", pngAusAdresse(bilder.at("pc")));
    test::Prozess python({"/usr/bin/python3", "-c", pillowSkript, (ordner_ / "bg.png").string(),
                          (ordner_ / "pc.png").string(), std::to_string(x), std::to_string(y)});
    // The output is read to its end before waiting for the exit code. A failed assertion in the
    // script shows up both as a nonzero code and as too few numbers.
    const std::vector<int> werte = zahlenAus(python.restlicheAusgabe());
    ASSERT_EQ(python.warte(), 0);
    // The script prints four sizes, five alpha probes outside the shape, four inside it, then the
    // RGB of the piece's middle and of the background at the same spot of the gap.
    ASSERT_EQ(werte.size(), 4u + 5u + 4u + 6u);
    EXPECT_EQ(std::vector<int>(werte.begin(), werte.begin() + 4),
              (std::vector<int>{320, 180, 61, 48}));
    for (int i = 4; i < 9; ++i)
        EXPECT_EQ(werte[i], 0) << "outside the shape, probe " << i - 4;
    EXPECT_EQ(werte[9], 178) << "outline at the top left corner";
    EXPECT_EQ(werte[10], 255) << "middle of the square";
    EXPECT_EQ(werte[11], 255) << "middle of the nose";
    EXPECT_EQ(werte[12], 178) << "outline at the top right corner of the square";
    for (int kanal = 0; kanal < 3; ++kanal) {
        // The background at the gap must be darkened to 28 percent of the piece's colour, using
        // integer arithmetic. For example, a piece channel of 200 gives 200 * 28 / 100 = 56, and
        // 55 to 57 are accepted.
        EXPECT_NEAR(werte[16 + kanal], werte[13 + kanal] * 28 / 100, 1)
            << "darkened gap, channel " << kanal;
    }
}

TEST_F(PuzzleTest, ZeichenIstSigniertesJson) {
    const Json formular = puzzle_.formular();
    const std::string zeichen = zeichenVon(formular);
    const auto punkt = zeichen.find('.');
    ASSERT_NE(punkt, std::string::npos);
    // The signature is the hex HMAC-SHA256 of the base64 payload part under the data folder's
    // secret.
    EXPECT_EQ(zeichen.substr(punkt + 1),
              hex(hmacSha256(daten_.geheimnis(), zeichen.substr(0, punkt))));
    const Json inhalt = inhaltDesZeichens(formular);
    // "t" is the issue time in seconds and must lie within 5 seconds of now. "n" is a 16-character
    // nonce, and "art" names the variant.
    EXPECT_NEAR(inhalt.at("t").get<double>(), static_cast<double>(jetzt()), 5);
    EXPECT_EQ(inhalt.at("n").get<std::string>().size(), 16u);
    EXPECT_EQ(inhalt.at("art"), "puzzle");
}

TEST_F(PuzzleTest, TrefferInnerhalbDerToleranzLoestDasPuzzle) {
    // The tolerance is 8 pixels either way, inclusive: 8 and -8 hit, while 9 and -9 miss.
    const std::pair<int, Ergebnis> faelle[] = {
        {0, Ergebnis::Ok},      {8, Ergebnis::Ok},       {-8, Ergebnis::Ok},
        {9, Ergebnis::Daneben}, {-9, Ergebnis::Daneben}, {-100000, Ergebnis::Daneben}};
    for (const auto& [versatz, erwartet] : faelle) {
        SCOPED_TRACE(versatz);
        // Each case uses a fresh form, so misses in one case never use up the attempts of another.
        const Json formular = puzzle_.formular();
        EXPECT_EQ(puzzle_.pruefen(zeichenVon(formular), lueckeX(daten_, formular) + versatz),
                  erwartet);
    }
}

TEST_F(PuzzleTest, GeloestesFormularGiltFuerGenauEineAnmeldung) {
    const Json formular = puzzle_.formular();
    const std::string zeichen = zeichenVon(formular);
    const int x = lueckeX(daten_, formular);
    EXPECT_EQ(puzzle_.pruefen(zeichen, x + 20), Ergebnis::Daneben);
    EXPECT_EQ(puzzle_.pruefen(zeichen, x), Ergebnis::Ok);
    // Once solved, the form answers Ok for any position, here -1.
    EXPECT_EQ(puzzle_.pruefen(zeichen, -1), Ergebnis::Ok) << "solved stays solved";
    EXPECT_TRUE(puzzle_.einloesen(zeichen, ""));
    EXPECT_FALSE(puzzle_.einloesen(zeichen, ""));
    // After redeeming, the form is gone and pruefen answers Neu, asking for a new form.
    EXPECT_EQ(puzzle_.pruefen(zeichen, x), Ergebnis::Neu);
}

TEST_F(PuzzleTest, UngeloestesFormularVerfaelltBeimEinloesen) {
    const Json formular = puzzle_.formular();
    // Redeeming a form that was never solved fails and still spends it.
    EXPECT_FALSE(puzzle_.einloesen(zeichenVon(formular), ""));
    EXPECT_EQ(puzzle_.pruefen(zeichenVon(formular), lueckeX(daten_, formular)), Ergebnis::Neu);
}

TEST_F(PuzzleTest, FuenfterFehlversuchVerlangtEinNeuesFormular) {
    const Json formular = puzzle_.formular();
    const std::string zeichen = zeichenVon(formular);
    const int x = lueckeX(daten_, formular);
    // Puzzle::versuche - 1 misses answer Daneben. The next miss uses the last try, so from then on
    // every check answers Neu, even an exact hit.
    for (int versuch = 1; versuch < Puzzle::versuche; ++versuch)
        EXPECT_EQ(puzzle_.pruefen(zeichen, x + 30), Ergebnis::Daneben) << versuch;
    EXPECT_EQ(puzzle_.pruefen(zeichen, x + 30), Ergebnis::Neu);
    EXPECT_EQ(puzzle_.pruefen(zeichen, x), Ergebnis::Neu) << "no tries left, even for a hit";
    EXPECT_FALSE(puzzle_.einloesen(zeichen, ""));
}

TEST_F(PuzzleTest, AbgelaufenesOderVeraendertesZeichenGiltNicht) {
    test::TempOrdner fremd;
    const Puzzle fremdesPuzzle(Datenordner(fremd.pfad()),
                               Konfiguration::lade(test::gepackterWebordner()));
    struct Fall {
        const char* name;
        std::function<std::string(const std::string&)> veraendere;
        std::int64_t uhr = 0;
    };
    // Covers an expired clock, a changed payload character, a changed last signature digit, a
    // dropped signature and an empty token. Every case must give Neu from pruefen and false from
    // einloesen.
    const Fall faelle[] = {
        {"abgelaufen", [](const std::string& z) { return z; }, Puzzle::gueltigSekunden + 1},
        {"inhalt",
         [](std::string z) {
             // Index 2 lies inside the base64 payload. Toggling between 'A' and 'B' always changes
             // the character, whatever it was.
             z[2] = z[2] == 'A' ? 'B' : 'A';
             return z;
         }},
        {"signatur",
         [](const std::string& z) {
             // Toggles the last hex digit of the signature between '0' and '1', so it always
             // differs from the original.
             return z.substr(0, z.size() - 1) + (z.back() == '0' ? "1" : "0");
         }},
        {"ohne signatur", [](const std::string& z) { return z.substr(0, z.find('.')); }},
        {"leer", [](const std::string&) { return std::string(); }},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        const Json formular = puzzle_.formular();
        const std::string zeichen = fall.veraendere(zeichenVon(formular));
        // The offset is applied after the form was issued, so only checking happens late. It
        // resets at the end of each loop iteration.
        const Uhrversatz uhr(fall.uhr);
        // The x comes from the unaltered form and would be a hit, so any rejection is due to the
        // token alone.
        EXPECT_EQ(puzzle_.pruefen(zeichen, lueckeX(daten_, formular)), Ergebnis::Neu);
        EXPECT_FALSE(puzzle_.einloesen(zeichen, ""));
    }
    const Json fremdesFormular = fremdesPuzzle.formular();
    // The foreign form's x is opened with the foreign folder's key and is therefore correct.
    // Rejection can only come from the signature made with the other data folder's secret.
    EXPECT_EQ(puzzle_.pruefen(zeichenVon(fremdesFormular),
                              lueckeX(Datenordner(fremd.pfad()), fremdesFormular)),
              Ergebnis::Neu)
        << "signed with another server's secret";
}

TEST_F(PuzzleTest, FormularGiltBisZumEndeSeinerFrist) {
    const Json formular = puzzle_.formular();
    // Ten seconds before the validity period ends, the form still checks and redeems normally.
    const Uhrversatz uhr(Puzzle::gueltigSekunden - 10);
    EXPECT_EQ(puzzle_.pruefen(zeichenVon(formular), lueckeX(daten_, formular)), Ergebnis::Ok);
    EXPECT_TRUE(puzzle_.einloesen(zeichenVon(formular), ""));
}

TEST_F(PuzzleTest, GleichzeitigesEinloesenGelingtNurEinmal) {
    const Json formular = puzzle_.formular();
    const std::string zeichen = zeichenVon(formular);
    ASSERT_EQ(puzzle_.pruefen(zeichen, lueckeX(daten_, formular)), Ergebnis::Ok);
    std::atomic<int> erfolge{0};
    std::vector<std::thread> faeden;
    // Eight threads redeem the same solved token at once, and exactly one may succeed. The counter
    // is atomic because every thread may increment it concurrently.
    for (int i = 0; i < 8; ++i) {
        faeden.emplace_back([&] {
            if (puzzle_.einloesen(zeichen, "")) ++erfolge;
        });
    }
    for (auto& faden : faeden)
        faden.join();
    EXPECT_EQ(erfolge, 1);
}

TEST_F(PuzzleTest, AbgelaufeneEintraegeVerlassenDenZustand) {
    const Json alt = puzzle_.formular();
    // x is always at least 58, so -1 misses by more than the 8-pixel tolerance. The miss records
    // the form in the state file.
    ASSERT_EQ(puzzle_.pruefen(zeichenVon(alt), -1), Ergebnis::Daneben);
    const Uhrversatz uhr(Puzzle::gueltigSekunden + 1);
    const Json neu = puzzle_.formular();
    // The second miss rewrites the state file, which must drop the first form's entry, keyed by
    // its nonce "n", because the first form has expired.
    ASSERT_EQ(puzzle_.pruefen(zeichenVon(neu), -1), Ergebnis::Daneben);
    const auto zustand = jsonLesen(test::lies(daten_ / "postfach" / "formulare.json"));
    ASSERT_TRUE(zustand);
    EXPECT_FALSE(zustand->contains(inhaltDesZeichens(alt).at("n").get<std::string>()));
    EXPECT_TRUE(zustand->contains(inhaltDesZeichens(neu).at("n").get<std::string>()));
}

TEST_F(PuzzleTest, UnlesbarerZustandWirdNichtUeberschrieben) {
    const Json formular = puzzle_.formular();
    const auto datei = daten_ / "postfach" / "formulare.json";
    test::schreibe(datei, "{kaputt");
    // A state file that does not parse makes both calls throw. The file keeps its broken content
    // instead of being replaced by an empty state.
    EXPECT_THROW(puzzle_.pruefen(zeichenVon(formular), -1), std::runtime_error);
    EXPECT_THROW(puzzle_.einloesen(zeichenVon(formular), ""), std::runtime_error);
    EXPECT_EQ(test::lies(datei), "{kaputt");
}

// Which picture a form shows: the red one where a source leads to it, a generated one otherwise.
TEST(PuzzleBilder, QuellenAusDerKonfiguration) {
    test::TempOrdner ordner;
    const auto web = ordner / "web";
    // Builds a uniform, opaque 64 by 36 picture as row-major RGBA bytes. It is written as a
    // picture source, as the web folder's grafik/puzzle picture, next to a text file and a file
    // with a PNG signature but a broken body.
    Rgba rot{64, 36, {}};
    for (int i = 0; i < 64 * 36; ++i)
        rot.pixel.insert(rot.pixel.end(), {200, 30, 40, 255});
    test::schreibe(web / "bilder" / "rot.png", pngKodieren(rot));
    test::schreibe(web / "bilder" / "liesmich.txt", "kein Bild");
    test::schreibe(web / "grafik" / "puzzle" / "rot.png", pngKodieren(rot));
    test::schreibe(web / "kaputt.png", "\x89PNG\r\n\x1a\nkaputt");
    const std::string rotePng = (web / "bilder" / "rot.png").string();
    struct Fall {
        const char* name;
        Json quellen;
        bool rotErwartet;
    };
    const Fall faelle[] = {
        {"datei", {rotePng}, true},
        {"ordner", {(web / "bilder").string()}, true},
        {"relativ zum webordner", {"bilder/rot.png"}, true},
        {"webadresse uebersprungen", {"https://bilder.example/eins.png", "bilder"}, true},
        {"kaputt und fehlend", {"kaputt.png", "fehlt.png"}, false},
        {"nur webadresse", {"http://bilder.example/eins.png"}, false},
        {"nichts eingetragen: grafik/puzzle im webordner", Json::array(), true},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // Each case writes its own postfach.puzzle_bilder list and builds a new data folder and
        // Puzzle, so the configuration is read afresh.
        test::schreibe(web / "config.json",
                       jsonText({{"postfach", {{"puzzle_bilder", fall.quellen}}}}));
        const Datenordner daten(ordner.pfad());
        const Json formular = Puzzle(daten, Konfiguration::lade(web)).formular();
        const auto teil = bildDekodieren(pngAusAdresse(formular.at("puzzle").at("pc")), 10000);
        ASSERT_TRUE(teil);
        // Pixel (24, 24) of the 61-pixel-wide piece starts at byte (24 * 61 + 24) * 4 = 5880. That
        // is the middle of the square, where the piece is fully opaque, so its colour comes from
        // the chosen source picture. A tolerance of 2 per channel is allowed.
        const std::uint8_t* mitte = &teil->pixel[(24 * 61 + 24) * 4];
        const bool istRot = std::abs(mitte[0] - 200) <= 2 && std::abs(mitte[1] - 30) <= 2 &&
                            std::abs(mitte[2] - 40) <= 2;
        EXPECT_EQ(istRot, fall.rotErwartet);
    }
}

#else

TEST_F(PuzzleTest, SummeStattPuzzle) {
    // Parses the question text "a + b" and returns the expected sum.
    const auto aufgabe = [](const Json& formular) {
        std::istringstream ein(formular.at("aufgabe").get<std::string>());
        int a = 0, b = 0;
        char plus = 0;
        ein >> a >> plus >> b;
        EXPECT_EQ(plus, '+');
        EXPECT_GE(a, 2);
        EXPECT_LE(b, 9);
        return a + b;
    };
    const Json formular = puzzle_.formular();
    EXPECT_FALSE(formular.contains("puzzle"));
    const std::string richtig = std::to_string(aufgabe(formular));
    // There is no picture to check, so pruefen answers Neu for any position.
    EXPECT_EQ(puzzle_.pruefen(zeichenVon(formular), 0), Ergebnis::Neu) << "no puzzle to check";
    // The answer is accepted with surrounding spaces and a newline, and it spends the form.
    EXPECT_TRUE(puzzle_.einloesen(zeichenVon(formular), " " + richtig + "\n"));
    EXPECT_FALSE(puzzle_.einloesen(zeichenVon(formular), richtig)) << "used";

    const Json zweites = puzzle_.formular();
    // A wrong answer also spends the form, so the right answer given afterwards fails.
    EXPECT_FALSE(puzzle_.einloesen(zeichenVon(zweites), std::to_string(aufgabe(zweites) + 1)));
    EXPECT_FALSE(puzzle_.einloesen(zeichenVon(zweites), std::to_string(aufgabe(zweites))))
        << "a wrong answer spends the form";
}

#endif  // NEVLO_OHNE_BILDER

}  // namespace
}  // namespace nevlo

/*
 * Tests the image functions against a corpus of PNG, JPEG, GIF and WebP files. Each file is a
 * 48×32 picture with four coloured quadrants, decoded into Rgba (4 bytes per pixel, row by row)
 * and checked for size and colours. Lossless files are checked pixel by pixel, and lossy ones at
 * the quadrant centres within a tolerance. Each file is also decoded against a pixel limit,
 * truncated at every length and altered at every byte. Separate tests cover rejected input, a PNG
 * round trip, and the two scaling functions.
 */
#include "grundlagen/Bild.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "hilfen/Testhilfen.h"

// A build without image support has no decoder to test.
#ifndef NEVLO_OHNE_BILDER

namespace nevlo {
namespace {

// The corpus made by tests/faelle/bilder/erzeugen.py; __FILE__ is absolute in CMake builds.
std::filesystem::path testbild(const std::string& name) {
    // Goes up from this file's folder to the tests folder, then into faelle/bilder.
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "faelle" / "bilder" / name;
}

struct Farbe {
    int rot, gruen, blau, alpha;
};

// Byte offset is (y × width + x) × 4; for example, (36, 24) in a 48-wide picture gives (1152 + 36)
// × 4 = 4752.
Farbe pixel(const Rgba& bild, int x, int y) {
    const std::uint8_t* p = &bild.pixel[(std::size_t(y) * bild.breite + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Colour does not matter where a pixel is fully transparent.
bool aehnlich(const Farbe& ist, const Farbe& soll, int toleranz) {
    if (soll.alpha == 0) return ist.alpha == 0;
    return std::abs(ist.rot - soll.rot) <= toleranz &&
           std::abs(ist.gruen - soll.gruen) <= toleranz &&
           std::abs(ist.blau - soll.blau) <= toleranz &&
           std::abs(ist.alpha - soll.alpha) <= toleranz;
}

constexpr Farbe rot{255, 0, 0, 255}, gruen{0, 255, 0, 255}, blau{0, 0, 255, 255},
    weiss{255, 255, 255, 255}, durchsichtig{0, 0, 0, 0};
// Each quadrant is therefore 24×16 pixels.
constexpr int testbildBreite = 48, testbildHoehe = 32;
// A pixel limit far above 48 × 32 = 1536, so it never rejects the corpus.
constexpr std::size_t reichlich = 1'000'000;

struct BildFall {
    const char* datei;
    std::array<Farbe, 4> erwartet;  // top left, top right, bottom left, bottom right
    int toleranz;                   // 0: lossless, every pixel is checked
    // Cutting this many bytes off the end reaches into the (first) picture's data.
    std::size_t schnittVomEnde = 20;
};

void PrintTo(const BildFall& fall, std::ostream* aus) {
    *aus << fall.datei;
}

class Dekodieren : public testing::TestWithParam<BildFall> {};

TEST_P(Dekodieren, GibtGroesseUndFarbenDerQuadranten) {
    const auto bild = bildDekodieren(test::lies(testbild(GetParam().datei)), reichlich);
    ASSERT_TRUE(bild);
    ASSERT_EQ(bild->breite, testbildBreite);
    ASSERT_EQ(bild->hoehe, testbildHoehe);
    ASSERT_EQ(bild->pixel.size(), std::size_t{testbildBreite} * testbildHoehe * 4);
    // Lossy formats blur the quadrant borders, so they are probed in the quadrants' centres.
    for (int y = 0; y < testbildHoehe; ++y) {
        for (int x = 0; x < testbildBreite; ++x) {
            // 12 and 36 are the column centres of the two 24-wide halves, and 8 and 24 are the row
            // centres of the two 16-high halves.
            const bool probe = (x == 12 || x == 36) && (y == 8 || y == 24);
            if (GetParam().toleranz != 0 && !probe) continue;
            const Farbe ist = pixel(*bild, x, y);
            // Lower rows add 2 and right columns add 1, matching the order of erwartet; for
            // example, (30, 20) gives index 3, bottom right.
            const Farbe& soll = GetParam().erwartet[(y >= 16 ? 2 : 0) + (x >= 24 ? 1 : 0)];
            ASSERT_TRUE(aehnlich(ist, soll, GetParam().toleranz))
                << "at " << x << "," << y << ": " << ist.rot << "," << ist.gruen << "," << ist.blau
                << "," << ist.alpha;
        }
    }
}

// The limit counts pixels: width × height may equal it (1536) but not exceed it, so 1535 refuses
// the file.
TEST_P(Dekodieren, PrueftDieGroesseVorDemDekodieren) {
    const std::string datei = test::lies(testbild(GetParam().datei));
    constexpr std::size_t genau = testbildBreite * testbildHoehe;
    EXPECT_TRUE(bildDekodieren(datei, genau));
    EXPECT_FALSE(bildDekodieren(datei, genau - 1));
}

// Every cut and every flipped byte: no crash (the sanitizer build watches memory), and a picture
// only with the size its header declares.
TEST_P(Dekodieren, UeberstehtAbgeschnitteneUndVeraenderteDateien) {
    // Tries every prefix, from empty up to one byte short of the full file, and then every single
    // byte inverted with ~. Anything that still decodes must have a buffer matching its own width
    // and height and stay within the limit.
    const std::string datei = test::lies(testbild(GetParam().datei));
    const auto pruefe = [](const std::string& eingabe) {
        const auto bild = bildDekodieren(eingabe, reichlich);
        if (!bild) return;
        EXPECT_EQ(bild->pixel.size(), std::size_t(bild->breite) * bild->hoehe * 4);
        EXPECT_LE(std::size_t(bild->breite) * bild->hoehe, reichlich);
    };
    for (std::size_t laenge = 0; laenge < datei.size(); ++laenge)
        pruefe(datei.substr(0, laenge));
    for (std::size_t stelle = 0; stelle < datei.size(); ++stelle) {
        std::string veraendert = datei;
        veraendert[stelle] = static_cast<char>(~veraendert[stelle]);
        pruefe(veraendert);
    }
    // Cutting schnittVomEnde bytes must fail outright; the animated GIF needs 1000 bytes to cut
    // into its first picture's data.
    EXPECT_FALSE(
        bildDekodieren(datei.substr(0, datei.size() - GetParam().schnittVomEnde), reichlich));
}

// JPEGs and the lossy WebP get tolerance 8, and all others must match exactly. A transparent
// bottom-right quadrant means only alpha 0 is required there.
INSTANTIATE_TEST_SUITE_P(
    Korpus, Dekodieren,
    testing::Values(BildFall{"rgba.png", {rot, gruen, blau, durchsichtig}, 0},
                    BildFall{"grau16.png",
                             {{{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, weiss}},
                             0},
                    BildFall{"palette.png", {rot, gruen, blau, durchsichtig}, 0},
                    BildFall{"zeilensprung.png", {rot, gruen, blau, durchsichtig}, 0},
                    BildFall{"farben.jpg", {rot, gruen, blau, weiss}, 8},
                    BildFall{"progressiv.jpg", {rot, gruen, blau, weiss}, 8},
                    BildFall{"grau.jpg",
                             {{{76, 76, 76, 255}, {150, 150, 150, 255}, {29, 29, 29, 255}, weiss}},
                             8},
                    BildFall{"cmyk.jpg", {rot, gruen, blau, weiss}, 8},
                    BildFall{"farben.gif", {rot, gruen, blau, durchsichtig}, 0},
                    BildFall{"zeilensprung.gif", {rot, gruen, blau, weiss}, 0},
                    BildFall{"animiert.gif", {rot, gruen, blau, weiss}, 0, 1000},
                    BildFall{"verlustfrei.webp", {rot, gruen, blau, durchsichtig}, 0},
                    BildFall{"verlustbehaftet.webp", {rot, gruen, blau, weiss}, 8}),
    [](const auto& info) {
        // Replaces the dot so that the file name is a valid parameter name; for example, rgba.png
        // becomes rgba_png.
        std::string name = info.param.datei;
        name[name.find('.')] = '_';
        return name;
    });

TEST(Bild, PixelbombeWirdAbgelehnt) {
    // The limit here is 40 million pixels.
    EXPECT_FALSE(bildDekodieren(test::pngPixelbombe(), 40'000'000));
}

TEST(Bild, FremdesUndZufallWerdenAbgelehnt) {
    // The fixed seed makes the random bytes the same on every run.
    std::mt19937 erzeuger(7);
    std::string zufall(300, '\0');
    for (char& zeichen : zufall)
        zeichen = static_cast<char>(erzeuger());
    // Contains bare format signatures, signatures followed by random bytes, and an SVG, none of
    // which may decode.
    const std::string faelle[] = {"",
                                  "Hallo",
                                  "\x89PNG\r\n\x1a\n",
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                                  zufall,
                                  "\x89PNG\r\n\x1a\n" + zufall,
                                  "\xFF\xD8\xFF" + zufall,
                                  "GIF89a" + zufall,
                                  "RIFF\x10\0\0\0WEBP" + zufall};
    for (const std::string& fall : faelle) {
        EXPECT_FALSE(bildDekodieren(fall, reichlich)) << fall.substr(0, 12);
    }
}

// The values i × 17 wrap when cast to 8 bits; for example, i = 16 gives 272, stored as 16. The
// round trip must return every byte unchanged.
TEST(Bild, PngHinUndZurueckBehaeltJedesPixel) {
    Rgba bild{5, 3, {}};
    for (int i = 0; i < 5 * 3 * 4; ++i)
        bild.pixel.push_back(static_cast<std::uint8_t>(i * 17));
    const auto zurueck = bildDekodieren(pngKodieren(bild), reichlich);
    ASSERT_TRUE(zurueck);
    EXPECT_EQ(zurueck->breite, 5);
    EXPECT_EQ(zurueck->hoehe, 3);
    EXPECT_EQ(zurueck->pixel, bild.pixel);
    // A 5×3 picture with only 3 pixel bytes does not match 5 × 3 × 4 and throws.
    EXPECT_THROW(pngKodieren(Rgba{5, 3, {1, 2, 3}}), std::invalid_argument);
}

Rgba einfarbig(int breite, int hoehe, Farbe farbe) {
    Rgba bild{breite, hoehe, {}};
    for (int i = 0; i < breite * hoehe; ++i) {
        bild.pixel.insert(bild.pixel.end(), {std::uint8_t(farbe.rot), std::uint8_t(farbe.gruen),
                                             std::uint8_t(farbe.blau), std::uint8_t(farbe.alpha)});
    }
    return bild;
}

// Covers shrinking, stretching, a 1×1 target and a very tall one. The centre pixel must stay
// within 1 of the fill colour, and a zero width or an empty source throws.
TEST(Bild, SkalierenGibtDieVerlangteGroesse) {
    const Rgba bild = einfarbig(48, 32, {200, 30, 40, 255});
    for (const auto& [breite, hoehe] : {std::pair{10, 7}, {100, 50}, {1, 1}, {48, 320}}) {
        const Rgba klein = skalieren(bild, breite, hoehe);
        EXPECT_EQ(klein.breite, breite);
        EXPECT_EQ(klein.hoehe, hoehe);
        ASSERT_EQ(klein.pixel.size(), std::size_t(breite) * hoehe * 4);
        EXPECT_TRUE(aehnlich(pixel(klein, breite / 2, hoehe / 2), {200, 30, 40, 255}, 1));
    }
    EXPECT_THROW(skalieren(bild, 0, 5), std::invalid_argument);
    EXPECT_THROW(skalieren(Rgba{}, 5, 5), std::invalid_argument);
}

// Three columns red, green, blue: covering a square keeps only the middle one, covering a wide
// strip keeps all three.
TEST(Bild, FuellendSkalierenSchneidetDieMitteAus) {
    Rgba bild = einfarbig(90, 30, rot);
    for (int y = 0; y < 30; ++y) {
        for (int x = 30; x < 90; ++x) {
            const Farbe farbe = x < 60 ? gruen : blau;
            std::uint8_t* p = &bild.pixel[(std::size_t(y) * 90 + x) * 4];
            p[0] = std::uint8_t(farbe.rot);
            p[1] = std::uint8_t(farbe.gruen);
            p[2] = std::uint8_t(farbe.blau);
        }
    }
    // To cover 20×20, the 90×30 picture scales by 2/3 to 60×20. The centre 20 columns then map to
    // source columns 30 to 60, the green band.
    const Rgba quadrat = fuellendSkalieren(bild, 20, 20);
    ASSERT_EQ(quadrat.breite, 20);
    ASSERT_EQ(quadrat.hoehe, 20);
    for (const int x : {2, 10, 17}) {
        EXPECT_TRUE(aehnlich(pixel(quadrat, x, 10), gruen, 20)) << x;
    }
    // For 180×20, the scale is 2, giving 180×60 with only the rows cropped, so all three bands
    // remain at 60 columns each.
    const Rgba streifen = fuellendSkalieren(bild, 180, 20);
    ASSERT_EQ(streifen.breite, 180);
    EXPECT_TRUE(aehnlich(pixel(streifen, 20, 10), rot, 20));
    EXPECT_TRUE(aehnlich(pixel(streifen, 90, 10), gruen, 20));
    EXPECT_TRUE(aehnlich(pixel(streifen, 160, 10), blau, 20));
}

}  // namespace
}  // namespace nevlo

#endif  // NEVLO_OHNE_BILDER

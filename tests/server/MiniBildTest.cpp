/*
 * Tests how pictures become small previews. exifVorschau returns the thumbnail embedded in a
 * JPEG's EXIF block. miniBild returns that thumbnail when one exists, and otherwise decodes the
 * picture and encodes a JPEG preview. Both must refuse a pixel bomb, garbage, empty input and
 * cut-off files. Independent tools serve as reference readers: exiftool extracts the embedded
 * thumbnail, and Pillow through python3 reports the format and size of each result.
 */
#include "MiniBild.h"

#include <gtest/gtest.h>

#include "grundlagen/Bild.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

// The fixtures live in tests/faelle/bilder. The path is found from this source file's location, so
// the test does not depend on the working directory.
const std::filesystem::path bilder =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "faelle" / "bilder";

// Width and height of a JPEG as Pillow reads it.
std::string jpegGroesse(const std::string& jpeg) {
    // The temporary folder exists only for this call, so the written JPEG disappears once Pillow
    // has read it.
    test::TempOrdner ordner;
    test::schreibe(ordner / "x.jpg", jpeg);
    test::Prozess python({"/usr/bin/python3", "-c",
                          "import sys; from PIL import Image; i=Image.open(sys.argv[1]); "
                          "print(i.format, i.size[0], i.size[1])",
                          (ordner / "x.jpg").string()});
    // Returns the output as "FORMAT width height\n", for example "JPEG 200 150\n". Callers compare
    // it verbatim, so a result that is not a JPEG fails on the first word.
    return python.restlicheAusgabe();
}

TEST(MiniBild, ExifVorschauVorDemGanzenFoto) {
    const std::string foto = test::lies(bilder / "vorschau-mit.jpg");
    // exiftool wrote the thumbnail and reads it back as the oracle.
    test::Prozess exiftool(
        {"/usr/bin/exiftool", "-b", "-ThumbnailImage", (bilder / "vorschau-mit.jpg").string()});
    const std::string erwartet = exiftool.restlicheAusgabe();
    // Ensures the fixture really carries a thumbnail, so the equality checks below compare real
    // bytes rather than two empty results.
    ASSERT_GT(erwartet.size(), 100u);
    EXPECT_EQ(exifVorschau(foto), erwartet);
    // The MIME type is given in capitals. The expected result is still the embedded thumbnail byte
    // for byte, not a re-encoded picture.
    EXPECT_EQ(miniBild(foto, "IMAGE/JPEG"), erwartet);
    EXPECT_FALSE(exifVorschau(test::lies(bilder / "vorschau-ohne.jpg")));
}

TEST(MiniBild, OhneVorschauWirdVerkleinert) {
    struct Fall {
        const char* datei;
        const char* typ;
        const char* groesse;
    };
    // Every expected output is a JPEG, even for PNG, GIF and WebP input. A null size means the
    // preview must keep the source's own dimensions. The JPEG without a thumbnail must come out at
    // 200 by 150.
    for (const Fall& fall :
         {Fall{"vorschau-ohne.jpg", "image/jpeg", "JPEG 200 150\n"},
          Fall{"rgba.png", "image/png", nullptr}, Fall{"farben.gif", "image/gif", nullptr},
          Fall{"verlustfrei.webp", "image/webp", nullptr}}) {
        SCOPED_TRACE(fall.datei);
        const std::string eingabe = test::lies(bilder / fall.datei);
        const auto vorschau = miniBild(eingabe, fall.typ);
        ASSERT_TRUE(vorschau);
        // Decodes the source separately to learn its width and height, which are the expected size
        // when the case gives none.
        const auto original = bildDekodieren(eingabe, 1'000'000);
        ASSERT_TRUE(original);
        const std::string groesse = fall.groesse != nullptr
                                        ? fall.groesse
                                        : "JPEG " + std::to_string(original->breite) + " " +
                                              std::to_string(original->hoehe) + "\n";
        EXPECT_EQ(jpegGroesse(*vorschau), groesse) << "small pictures keep their size";
    }
}

TEST(MiniBild, KeineVorschauFuerBombenUndMuell) {
    // Each input must yield no preview rather than a thrown error or an empty picture.
    EXPECT_FALSE(miniBild(test::pngPixelbombe(), "image/png"));
    EXPECT_FALSE(miniBild("kein Bild", "image/png"));
    EXPECT_FALSE(miniBild("", "image/jpeg"));
    std::string kaputt = test::lies(bilder / "vorschau-mit.jpg");
    kaputt.resize(200);  // the EXIF block's offsets now point past the end
    EXPECT_FALSE(exifVorschau(kaputt));
}

}  // namespace
}  // namespace nevlo

#!/usr/bin/python3
# Makes the test pictures of BildTest: 48x32, four quadrants (red, green, blue, and a fourth that
# is transparent where the format allows it, white otherwise), in the variants the decoder must
# handle. Run from this folder; the files are committed, so the tests need no Pillow for them.
import struct
import zlib

from PIL import Image

ROT, GRUEN, BLAU = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)


def quadranten(vierter):
    bild = Image.new("RGBA", (48, 32))
    for x in range(48):
        for y in range(32):
            bild.putpixel((x, y), [[ROT, GRUEN], [BLAU, vierter]][y >= 16][x >= 24])
    return bild


durchsichtig = quadranten((255, 255, 255, 0))
weiss = quadranten((255, 255, 255, 255)).convert("RGB")

durchsichtig.save("rgba.png")
grau = Image.new("I;16", (48, 32))
for x in range(48):
    for y in range(32):
        grau.putpixel((x, y), [[0, 21845], [43690, 65535]][y >= 16][x >= 24])
grau.save("grau16.png")


def adam7(bild, datei):
    """Pillow writes no interlaced PNG, so this one is put together by hand (RGBA, 8 bits)."""
    breite, hoehe = bild.size
    roh = b""
    for x0, y0, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                           (1, 0, 2, 2), (0, 1, 1, 2)]:
        for y in range(y0, hoehe, dy):
            zeile = b"".join(bytes(bild.getpixel((x, y))) for x in range(x0, breite, dx))
            if zeile:
                roh += b"\0" + zeile

    def block(art, daten):
        return struct.pack(">I", len(daten)) + art + daten + struct.pack(">I", zlib.crc32(art + daten))

    kopf = struct.pack(">IIBBBBB", breite, hoehe, 8, 6, 0, 0, 1)
    with open(datei, "wb") as aus:
        aus.write(b"\x89PNG\r\n\x1a\n" + block(b"IHDR", kopf) + block(b"IDAT", zlib.compress(roh))
                  + block(b"IEND", b""))


adam7(durchsichtig, "zeilensprung.png")
palette = durchsichtig.convert("RGB").quantize(4)
index = palette.getpixel((36, 24))
palette.save("palette.png", transparency=index)

weiss.save("farben.jpg", quality=95)
weiss.save("progressiv.jpg", quality=95, progressive=True)
weiss.convert("L").save("grau.jpg", quality=95)
weiss.convert("CMYK").save("cmyk.jpg", quality=95)

palette.save("farben.gif", transparency=index, interlace=False)
# Interlaced rows arrive out of order.
weiss.quantize(4).save("zeilensprung.gif", interlace=True)
# Two frames: only the first counts.
zweites = quadranten((0, 0, 0, 255)).convert("RGB").transpose(Image.ROTATE_180).quantize(4)
weiss.quantize(4).save("animiert.gif", save_all=True, append_images=[zweites], duration=500)

durchsichtig.save("verlustfrei.webp", lossless=True)
weiss.save("verlustbehaftet.webp", quality=90)

# Preview pictures: an 800x600 photo without and with an EXIF thumbnail (160x120), the thumbnail
# written by exiftool.
def streifen(b, h, farbe):
    from PIL import ImageDraw
    im = Image.new("RGB", (b, h), farbe)
    d = ImageDraw.Draw(im)
    for i in range(0, b, 40):
        d.rectangle([i, 0, i + 19, h], fill=(i % 255, 80, 200 - i % 200))
    return im

import subprocess, tempfile
streifen(800, 600, (20, 120, 60)).save("vorschau-ohne.jpg", quality=70)
streifen(800, 600, (20, 120, 60)).save("vorschau-mit.jpg", quality=70)
with tempfile.NamedTemporaryFile(suffix=".jpg") as daumen:
    streifen(160, 120, (200, 30, 30)).save(daumen.name, quality=80)
    subprocess.run(["exiftool", "-q", "-overwrite_original", f"-ThumbnailImage<={daumen.name}",
                    "vorschau-mit.jpg"], check=True)

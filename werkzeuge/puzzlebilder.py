# Draws the three built-in puzzle pictures: layered landscapes, 640x360 JPEG.
# Usage: /usr/bin/python3 werkzeuge/puzzlebilder.py app/grafik/puzzle
import math, random, sys
from PIL import Image, ImageDraw, ImageFilter

B, H = 640, 360

def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))

def verlauf(oben, unten):
    bild = Image.new("RGB", (B, H))
    d = ImageDraw.Draw(bild)
    for y in range(H):
        d.line([(0, y), (B, y)], fill=mix(oben, unten, y / (H - 1)))
    return bild

def kamm(rng, basis, spanne, rauheit, schritt=8):
    punkte, y = [], basis
    for x in range(0, B + schritt, schritt):
        y += rng.uniform(-rauheit, rauheit)
        y = min(max(y, basis - spanne), basis + spanne)
        punkte.append((x, y))
    return punkte + [(B, H), (0, H)]

def huegel(rng, basis, hoehe, wellen):
    phasen = [rng.uniform(0, 6.3) for _ in wellen]
    punkte = []
    for x in range(0, B + 4, 4):
        y = basis - sum(hoehe * w * math.sin(x / (B / (i + 1.3)) + p)
                        for i, (w, p) in enumerate(zip(wellen, phasen)))
        punkte.append((x, y))
    return punkte + [(B, H), (0, H)]

def berge(rng):
    bild = verlauf((250, 190, 140), (120, 150, 210)).transpose(Image.FLIP_TOP_BOTTOM)
    d = ImageDraw.Draw(bild, "RGBA")
    d.ellipse([430, 60, 500, 130], fill=(255, 236, 200, 255))
    farben = [(150, 130, 170), (110, 100, 150), (80, 75, 120), (50, 50, 85), (30, 32, 55)]
    for i, farbe in enumerate(farben):
        d.polygon(kamm(rng, 150 + i * 45, 60, 14 + i * 3), fill=farbe + (255,))
    for _ in range(40):
        x, y = rng.uniform(0, B), rng.uniform(40, 140)
        d.ellipse([x, y, x + rng.uniform(30, 90), y + rng.uniform(6, 14)], fill=(255, 255, 255, 40))
    return bild

def see(rng):
    bild = verlauf((120, 180, 235), (215, 235, 250))
    d = ImageDraw.Draw(bild, "RGBA")
    for _ in range(7):
        x, y = rng.uniform(-40, B), rng.uniform(20, 110)
        for k in range(6):
            r = rng.uniform(18, 34)
            d.ellipse([x + k * 22 - r, y - r / 2, x + k * 22 + r, y + r / 2 + 6], fill=(255, 255, 255, 120))
    d.polygon(huegel(rng, 200, 18, [1.0, 0.6, 0.3]), fill=(90, 140, 90, 255))
    d.polygon(huegel(rng, 235, 14, [0.8, 0.5, 0.4]), fill=(60, 120, 70, 255))
    d.rectangle([0, 255, B, H], fill=(70, 120, 170, 255))
    for y in range(258, H, 5):
        for _ in range(10):
            x = rng.uniform(0, B)
            d.line([(x, y), (x + rng.uniform(10, 40), y)], fill=(200, 225, 245, 90), width=1)
    for _ in range(26):
        x, basis = rng.uniform(0, B), rng.uniform(225, 250)
        h = rng.uniform(30, 70)
        d.rectangle([x - 2, basis - 8, x + 2, basis], fill=(70, 50, 35, 255))
        d.polygon([(x - h / 4, basis - 6), (x + h / 4, basis - 6), (x, basis - h)], fill=(30, 80, 45, 255))
    return bild

def duenen(rng):
    bild = verlauf((15, 20, 60), (150, 80, 110))
    d = ImageDraw.Draw(bild, "RGBA")
    for _ in range(220):
        x, y = rng.uniform(0, B), rng.uniform(0, 200)
        r = rng.choice([0.6, 0.8, 1.2, 1.6])
        d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 255, 230, rng.randint(120, 255)))
    d.ellipse([90, 50, 150, 110], fill=(250, 245, 220, 255))
    d.ellipse([108, 44, 168, 104], fill=(30, 30, 75, 255))
    farben = [(170, 100, 90), (200, 120, 80), (220, 150, 90), (235, 175, 110)]
    for i, farbe in enumerate(farben):
        d.polygon(huegel(rng, 215 + i * 35, 20 - i * 2, [1.0, 0.5, 0.25]), fill=farbe + (255,))
    for _ in range(140):
        x, y = rng.uniform(0, B), rng.uniform(225, H)
        w = rng.uniform(12, 36)
        d.arc([x, y, x + w, y + w / 4], 190, 350, fill=(120, 60, 50, 70), width=1)
    for _ in range(5):
        x = rng.uniform(20, B - 20)
        y = 300 + rng.uniform(-10, 30)
        d.rectangle([x - 3, y - 40, x + 3, y], fill=(60, 80, 50, 255))
        d.rectangle([x - 14, y - 28, x - 9, y - 14], fill=(60, 80, 50, 255))
        d.rectangle([x + 9, y - 32, x + 14, y - 18], fill=(60, 80, 50, 255))
    return bild

for name, zeichner, saat in [("berge", berge, 11), ("see", see, 23), ("duenen", duenen, 37)]:
    bild = zeichner(random.Random(saat)).filter(ImageFilter.SMOOTH)
    bild.save(f"{sys.argv[1]}/{name}.jpg", quality=80, optimize=True, progressive=True)

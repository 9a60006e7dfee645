#!/usr/bin/python3
# Writes the MIME corpus: messages in the shapes mail programs, mailing lists and mail servers
# really produce, in many character sets, and broken ones. Run from this folder; the .eml files
# are committed. The pictures are the small ones of ../bilder, the PDFs tiny but well-formed.
# Everything is written with "\n" here and turned into CRLF on writing, unless a message is meant
# to have other line ends.
import base64
import binascii
import hashlib
import json
import quopri

with open("../bilder/palette.png", "rb") as quelle:
    PNG = quelle.read()
with open("../bilder/grau.jpg", "rb") as quelle:
    JPEG = quelle.read()
with open("../bilder/farben.gif", "rb") as quelle:
    GIF = quelle.read()


def pdf(titel):
    return ("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
            "1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
            "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
            "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]>> endobj\n"
            f"4 0 obj <</Title ({titel})>> endobj\n"
            "trailer <</Root 1 0 R /Info 4 0 R>>\n%%EOF\n").encode("latin-1")


def zip_datei(name, inhalt):
    """A small stored (uncompressed) zip archive holding one file."""
    import zipfile
    import io
    puffer = io.BytesIO()
    with zipfile.ZipFile(puffer, "w", zipfile.ZIP_STORED) as archiv:
        info = zipfile.ZipInfo(name, date_time=(2024, 3, 1, 12, 0, 0))
        archiv.writestr(info, inhalt)
    return puffer.getvalue()


def b(text):
    return text.encode("ascii") if isinstance(text, str) else text


def b64(daten, breite=76):
    kodiert = base64.b64encode(daten)
    return b"\n".join(kodiert[i:i + breite] for i in range(0, len(kodiert), breite))


def qp(daten):
    return quopri.encodestring(daten).rstrip(b"\n")


def teil(kopf, koerper):
    return b(kopf).rstrip(b"\n") + b"\n\n" + b(koerper)


def multipart(kopf, grenze, teile, praeambel="", epilog="", schluss=True):
    ergebnis = b(kopf).rstrip(b"\n") + b"\n\n"
    if praeambel:
        ergebnis += b(praeambel) + b"\n"
    for stueck in teile:
        ergebnis += b"--" + b(grenze) + b"\n" + stueck + b"\n"
    if schluss:
        ergebnis += b"--" + b(grenze) + b"--\n" + b(epilog)
    return ergebnis


def schreibe(name, daten, zeilenende=b"\r\n"):
    schreibe_roh(name, daten.replace(b"\r\n", b"\n").replace(b"\n", zeilenende))


def schreibe_roh(name, daten):
    with open(name + ".eml", "wb") as ziel:
        ziel.write(daten)


def wort(text, zeichensatz="UTF-8", art="B"):
    """One RFC 2047 encoded word."""
    bytes_ = text.encode(zeichensatz) if isinstance(text, str) else text
    if art == "B":
        return f"=?{zeichensatz}?B?{base64.b64encode(bytes_).decode()}?="
    kodiert = "".join(chr(c) if (48 <= c < 58 or 65 <= c < 91 or 97 <= c < 123) else
                      "_" if c == 32 else f"={c:02X}" for c in bytes_)
    return f"=?{zeichensatz}?Q?{kodiert}?="


# --- Mail programs -------------------------------------------------------------------------------

schreibe("thunderbird-text-utf8", teil("""\
Message-ID: <3f2a9c1e-5b7d-4e8a-9c2f-1a2b3c4d5e6f@example.org>
Date: Tue, 4 Jun 2024 09:15:42 +0200
MIME-Version: 1.0
User-Agent: Mozilla Thunderbird
Content-Language: de-DE
To: Erika Mustermann <erika@example.com>
From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.org>
Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=
Content-Type: text/plain; charset=UTF-8; format=flowed
Content-Transfer-Encoding: 8bit
""", """\
Hallo Erika,

schöne Grüße aus Köln – das Wetter ist großartig und der Dom steht noch. 
Bis bald!

-- 
Jürgen
""".encode("utf-8")))

html_tb = """\
<!DOCTYPE html>
<html>
  <head>
    <meta http-equiv="content-type" content="text/html; charset=UTF-8">
  </head>
  <body>
    <p>Hier das Diagramm für März:</p>
    <p><img src="cid:part1.Xy7Qm2Lp.Ab3Cd4Ef@example.org" alt="" moz-do-not-send="false"></p>
  </body>
</html>
"""
schreibe("thunderbird-html-bild", multipart("""\
Content-Type: multipart/alternative;
 boundary="------------8fN3wQ0bq7vJt2kY5xHcD1aZ"
Message-ID: <a81c7e02-44d1-4f0b-9d6e-2b5c8e9f0a13@example.org>
Date: Wed, 5 Jun 2024 16:02:11 +0200
MIME-Version: 1.0
User-Agent: Mozilla Thunderbird
Content-Language: de-DE
To: team@example.org
From: Petra Lange <petra.lange@example.org>
Subject: Diagramm
""", "------------8fN3wQ0bq7vJt2kY5xHcD1aZ", [
    teil("""\
Content-Type: text/plain; charset=UTF-8; format=flowed
Content-Transfer-Encoding: 8bit
""", "Hier das Diagramm für März:\n\n\n".encode("utf-8")),
    multipart("""\
Content-Type: multipart/related;
 boundary="------------Lm2Xc9Rt4Vb6Nz8Qw1Ey3Ua5"
""", "------------Lm2Xc9Rt4Vb6Nz8Qw1Ey3Ua5", [
        teil("""\
Content-Type: text/html; charset=UTF-8
Content-Transfer-Encoding: 8bit
""", html_tb.encode("utf-8")),
        teil("""\
Content-Type: image/png; name="diagramm.png"
Content-Disposition: inline; filename="diagramm.png"
Content-Id: <part1.Xy7Qm2Lp.Ab3Cd4Ef@example.org>
Content-Transfer-Encoding: base64
""", b64(PNG)),
    ]),
], praeambel="This is a multi-part message in MIME format."))

xlsx = zip_datei("xl/workbook.xml", b"<workbook/>")
schreibe("thunderbird-anhang-lang", multipart("""\
Content-Type: multipart/mixed; boundary="------------0Qz3Wb5Yc7Ud9Ve1Xf3Zg5Ah"
Message-ID: <d9e8f7a6-b5c4-4d3e-a2f1-0e9d8c7b6a59@example.org>
Date: Thu, 6 Jun 2024 11:30:00 +0200
MIME-Version: 1.0
User-Agent: Mozilla Thunderbird
To: buchhaltung@example.org
From: Petra Lange <petra.lange@example.org>
Subject: Ausgaben
""", "------------0Qz3Wb5Yc7Ud9Ve1Xf3Zg5Ah", [
    teil("""\
Content-Type: text/plain; charset=UTF-8; format=flowed
Content-Transfer-Encoding: 7bit
""", "Anbei die Aufstellung und die Rechnung.\n"),
    teil("""\
Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;
 name*0*=UTF-8''%C3%9C%62ersicht%20der%20Ausgaben%20f%C3%BCr%20das%20erste%20Qu;
 name*1*=artal%202024.xlsx
Content-Disposition: attachment;
 filename*0*=UTF-8''%C3%9C%62ersicht%20der%20Ausgaben%20f%C3%BCr%20das%20erste%20Qu;
 filename*1*=artal%202024.xlsx
Content-Transfer-Encoding: base64
""", b64(xlsx)),
    teil("""\
Content-Type: application/pdf; name*=UTF-8''Rechnung%20M%C3%A4rz.pdf
Content-Disposition: attachment; filename*=UTF-8''Rechnung%20M%C3%A4rz.pdf
Content-Transfer-Encoding: base64
""", b64(pdf("Rechnung Maerz"))),
], praeambel="This is a multi-part message in MIME format."))

outlook_text = ("Hallo Thomas,\r\n\r\nanbei das Angebot f\xfcr M\xe4rz. Die Preise gelten bis zum "
                "31.03.2024 und beinhalten s\xe4mtliche Leistungen, die im Rahmen des "
                "\x93Projekts Nord\x94 vereinbart wurden \x96 inklusive Wartung.\r\n\r\n"
                "Mit freundlichen Gr\xfc\xdfen\r\nAnna Schmidt\r\n\r\n").encode("latin-1")
outlook_html = ("<html xmlns:v=\"urn:schemas-microsoft-com:vml\">\r\n<head>\r\n"
                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\r\n"
                "</head>\r\n<body lang=\"DE\" link=\"#0563C1\">\r\n<div class=\"WordSection1\">\r\n"
                "<p class=\"MsoNormal\">Hallo Thomas,<o:p></o:p></p>\r\n"
                "<p class=\"MsoNormal\">anbei das Angebot f\xfcr M\xe4rz. Die Preise gelten bis "
                "zum 31.03.2024 und beinhalten s\xe4mtliche Leistungen, die im Rahmen des "
                "\x93Projekts Nord\x94 vereinbart wurden \x96 inklusive Wartung.<o:p></o:p></p>\r\n"
                "<p class=\"MsoNormal\"><img width=\"48\" height=\"32\" style=\"width:.5in\" "
                "id=\"Grafik_x0020_1\" src=\"cid:image001.png@01DA73B1.5E2F8A40\" "
                "alt=\"Logo\"><o:p></o:p></p>\r\n</div>\r\n</body>\r\n</html>\r\n"
                ).encode("latin-1")
grenze_rel = "_004_AM0PR05MB6129A1B2C3D4E5F6A7B8C9D0E1F2AAM0PR05MB6129eurp_"
grenze_alt = "_000_AM0PR05MB6129A1B2C3D4E5F6A7B8C9D0E1F2AAM0PR05MB6129eurp_"
schreibe("outlook-html-bild", multipart(f"""\
From: "Schmidt, Anna" <anna.schmidt@firma.example>
To: "Weber, Thomas" <thomas.weber@firma.example>
CC: "Team Vertrieb" <vertrieb@firma.example>, <chef@firma.example>
Subject: AW: Angebot =?iso-8859-1?Q?f=FCr_M=E4rz?=
Thread-Topic: Angebot =?iso-8859-1?Q?f=FCr_M=E4rz?=
Thread-Index: AdqKx3Fh2wQ0bV5nTj6m8kLp1rYcZA==
Date: Mon, 11 Mar 2024 14:03:27 +0000
Message-ID:
 <AM0PR05MB6129A1B2C3D4E5F6A7B8C9D0E1F2A@AM0PR05MB6129.eurprd05.prod.outlook.com>
Accept-Language: de-DE, en-US
Content-Language: de-DE
X-MS-Has-Attach: yes
X-MS-TNEF-Correlator:
Content-Type: multipart/related;
\tboundary="{grenze_rel}";
\ttype="multipart/alternative"
MIME-Version: 1.0
""", grenze_rel, [
    multipart(f"""\
Content-Type: multipart/alternative;
\tboundary="{grenze_alt}"
""", grenze_alt, [
        teil("""\
Content-Type: text/plain; charset="iso-8859-1"
Content-Transfer-Encoding: quoted-printable
""", qp(outlook_text)),
        teil("""\
Content-Type: text/html; charset="iso-8859-1"
Content-Transfer-Encoding: quoted-printable
""", qp(outlook_html)),
    ]),
    teil("""\
Content-Type: image/png; name="image001.png"
Content-Description: image001.png
Content-Disposition: inline; filename="image001.png"; size=119;
\tcreation-date="Mon, 11 Mar 2024 14:03:27 GMT";
\tmodification-date="Mon, 11 Mar 2024 14:03:27 GMT"
Content-ID: <image001.png@01DA73B1.5E2F8A40>
Content-Transfer-Encoding: base64
""", b64(PNG)),
]))

ics = """\
BEGIN:VCALENDAR
METHOD:REQUEST
PRODID:Microsoft Exchange Server 2010
VERSION:2.0
BEGIN:VEVENT
ORGANIZER;CN=Anna Schmidt:mailto:anna.schmidt@firma.example
ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Thomas Weber:
 mailto:thomas.weber@firma.example
SUMMARY;LANGUAGE=de-DE:Abstimmung Quartalszahlen – Raum Köln
DTSTART;TZID=W. Europe Standard Time:20240612T100000
DTEND;TZID=W. Europe Standard Time:20240612T110000
UID:040000008200E00074C5B7101A82E00800000000B0A3C9D1E2BADA01000000000000000
LOCATION;LANGUAGE=de-DE:Besprechungsraum Köln
END:VEVENT
END:VCALENDAR
""".replace("\n", "\r\n").encode("utf-8")
grenze_cal = "_000_AM0PR05MB61297C0D3E4F5A6B7C8D9E0F1A2B3AM0PR05MB6129eurp_"
schreibe("outlook-einladung", multipart(f"""\
From: "Schmidt, Anna" <anna.schmidt@firma.example>
To: "Weber, Thomas" <thomas.weber@firma.example>
Subject: Abstimmung Quartalszahlen
Thread-Topic: Abstimmung Quartalszahlen
Date: Tue, 4 Jun 2024 08:12:44 +0000
Message-ID:
 <AM0PR05MB61297C0D3E4F5A6B7C8D9E0F1A2B3@AM0PR05MB6129.eurprd05.prod.outlook.com>
Content-Language: de-DE
X-MS-Has-Attach:
X-MS-TNEF-Correlator:
Content-Type: multipart/alternative;
\tboundary="{grenze_cal}"
MIME-Version: 1.0
""", grenze_cal, [
    teil("""\
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: base64
""", b64("Abstimmung zu den Quartalszahlen.\r\n\r\n".encode("utf-8"))),
    teil("""\
Content-Type: text/html; charset="utf-8"
Content-Transfer-Encoding: base64
""", b64("<html><body><p>Abstimmung zu den Quartalszahlen.</p></body></html>\r\n"
         .encode("utf-8"))),
    teil("""\
Content-Type: text/calendar; charset="utf-8"; method=REQUEST
Content-Transfer-Encoding: base64
""", b64(ics)),
]))

schreibe("google-einladung", multipart("""\
MIME-Version: 1.0
Reply-To: Jonas Becker <jonas.becker@example.de>
Sender: Google Calendar <calendar-notification@google.example>
Message-ID: <calendar-2b6d8f1a-3c5e-4a7b-9d0f-1e2a3b4c5d6e@google.example>
Date: Fri, 7 Jun 2024 07:45:12 +0000
Subject: Einladung: Grillabend @ Sa. 15. Juni 2024 18:00 - 22:00 (MESZ)
From: Jonas Becker <jonas.becker@example.de>
To: sophie.wagner@gmail.example
Content-Type: multipart/mixed; boundary="000000000000f0e1d2061a2b3c4d"
""", "000000000000f0e1d2061a2b3c4d", [
    multipart("""\
Content-Type: multipart/alternative; boundary="000000000000f0e1cf061a2b3c4b"
""", "000000000000f0e1cf061a2b3c4b", [
        teil("""\
Content-Type: text/plain; charset="UTF-8"; format=flowed; delsp=yes
Content-Transfer-Encoding: base64
""", b64("Grillabend\nSamstag, 15. Juni 2024 ⋅ 18:00–22:00\n".encode("utf-8"))),
        teil("""\
Content-Type: text/html; charset="UTF-8"
Content-Transfer-Encoding: quoted-printable
""", qp("<span>Grillabend</span><br><span>Samstag, 15. Juni 2024 ⋅ 18:00–22:00</span>\n"
        .encode("utf-8"))),
        teil("""\
Content-Type: text/calendar; charset="UTF-8"; method=REQUEST
Content-Transfer-Encoding: 7bit
""", ics.decode("utf-8").replace("Köln", "Garten").replace("–", "-").encode("ascii")
            .replace(b"\r\n", b"\n").rstrip(b"\n")),
    ]),
    teil("""\
Content-Type: application/ics; name="invite.ics"
Content-Disposition: attachment; filename="invite.ics"
Content-Transfer-Encoding: base64
""", b64(ics)),
]))

schreibe("outlook-namen-ohne-endung", multipart("""\
From: "Weber, Thomas" <thomas.weber@firma.example>
To: "Schmidt, Anna" <anna.schmidt@firma.example>
Subject: Unterlagen
Date: Tue, 12 Mar 2024 09:00:00 +0000
Message-ID: <AM0PR05MB6129E1F2A3B4C5D6E7F8A9B0C1D2E@AM0PR05MB6129.eurprd05.prod.outlook.com>
Content-Type: multipart/mixed;
\tboundary="_003_AM0PR05MB6129E1F2A3B4C5D6E7F8A9B0C1D2EAM0PR05MB6129eurp_"
MIME-Version: 1.0
""", "_003_AM0PR05MB6129E1F2A3B4C5D6E7F8A9B0C1D2EAM0PR05MB6129eurp_", [
    teil("""\
Content-Type: text/plain; charset="us-ascii"
Content-Transfer-Encoding: 7bit
""", "Anbei alles, was du brauchst.\r\n"),
    teil("""\
Content-Type: application/pdf; name="Rechnung"
Content-Description: Rechnung
Content-Disposition: attachment; filename="Rechnung"; size=300
Content-Transfer-Encoding: base64
""", b64(pdf("Rechnung"))),
    teil("""\
Content-Type: application/pdf; name="Rechnung.2024"
Content-Disposition: attachment; filename="Rechnung.2024"
Content-Transfer-Encoding: base64
""", b64(pdf("Rechnung 2024"))),
    teil("""\
Content-Type: image/jpeg; name="Foto vom Ausflug"
Content-Disposition: attachment; filename="Foto vom Ausflug"
Content-Transfer-Encoding: base64
""", b64(JPEG)),
    teil("""\
Content-Type: application/pdf; name="Vertrag.final version"
Content-Disposition: attachment; filename="Vertrag.final version"
Content-Transfer-Encoding: base64
""", b64(pdf("Vertrag"))),
    teil("""\
Content-Type: application/octet-stream; name="README"
Content-Disposition: attachment; filename="README"
Content-Transfer-Encoding: base64
""", b64(b"Bitte zuerst lesen.\r\n")),
    teil("""\
Content-Type: application/gzip; name="Daten.tar.gz"
Content-Disposition: attachment; filename="Daten.tar.gz"
Content-Transfer-Encoding: base64
""", b64(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00")),
    teil("""\
Content-Type: application/x-zip-compressed
Content-Transfer-Encoding: base64
""", b64(zip_datei("liesmich.txt", b"Hallo\r\n"))),
    teil("""\
Content-Type: application/x-unbekannt
Content-Transfer-Encoding: base64
""", b64(b"\x00\x01\x02\x03 unbekannte Daten")),
    teil("""\
Content-Type: application/ms-tnef; name="winmail.dat"
Content-Disposition: attachment; filename="winmail.dat"
Content-Transfer-Encoding: base64
""", b64(b"\x78\x9f\x3e\x22\x00\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00")),
    teil("""\
Content-Type: application/vnd.openxmlformats-officedocument.presentationml.presentation;
\tname="Praesentation.PPTX"
Content-Disposition: attachment; filename="Praesentation.PPTX"
Content-Transfer-Encoding: base64
""", b64(zip_datei("ppt/presentation.xml", b"<p/>"))),
]))

apple_alt = "Apple-Mail=_1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7A8B"
apple_rel = "Apple-Mail=_9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D"
apple_html = ("<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
              "</head><body style=\"overflow-wrap: break-word; -webkit-nbsp-mode: space; "
              "line-break: after-white-space;\">Hallo Max,<div><br></div><div>hier ein Foto vom "
              "Wochenende:</div><div><br></div><div><img apple-inline=\"yes\" "
              "id=\"8A7B6C5D-4E3F-4A2B-9C1D-0E9F8A7B6C5D\" "
              "src=\"cid:0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9\" alt=\"IMG_4711.jpeg\"></div>"
              "<div><br></div><div>Liebe Grüße</div><div>Lena</div></body></html>")
schreibe("apple-mail-bild", multipart(f"""\
From: Lena Fischer <lena.fischer@icloud.example>
Content-Type: multipart/alternative;
\tboundary="{apple_alt}"
Mime-Version: 1.0 (Mac OS X Mail 16.0 \\(3774.500.171.1.1\\))
Subject: Fotos vom Wochenende
Date: Sun, 7 Jul 2024 21:14:05 +0200
Message-Id: <5E4D3C2B-1A09-4F8E-B7C6-D5E4F3A2B1C0@icloud.example>
To: Max <max@example.net>
X-Mailer: Apple Mail (2.3774.500.171.1.1)
""", apple_alt, [
    teil("""\
Content-Transfer-Encoding: quoted-printable
Content-Type: text/plain;
\tcharset=utf-8
""", qp("Hallo Max,\n\nhier ein Foto vom Wochenende:\n\n\ufffc\n\nLiebe Grüße\nLena\n"
        .encode("utf-8"))),
    multipart(f"""\
Content-Type: multipart/related;
\ttype="text/html";
\tboundary="{apple_rel}"
""", apple_rel, [
        teil("""\
Content-Transfer-Encoding: quoted-printable
Content-Type: text/html;
\tcharset=utf-8
""", qp(apple_html.encode("utf-8"))),
        teil("""\
Content-Transfer-Encoding: base64
Content-Disposition: inline;
\tfilename=IMG_4711.jpeg
Content-Type: image/jpeg;
\tx-unix-mode=0644;
\tname="IMG_4711.jpeg"
Content-Id: <0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9>
""", b64(JPEG)),
    ]),
]))

apple_gem = "Apple-Mail=_7D6C5B4A-3F2E-4D1C-B0A9-F8E7D6C5B4A3"
schreibe("apple-mail-pdf-im-text", multipart(f"""\
From: Lena Fischer <lena.fischer@icloud.example>
Content-Type: multipart/alternative;
\tboundary="{apple_alt}"
Mime-Version: 1.0 (Mac OS X Mail 16.0 \\(3774.500.171.1.1\\))
Subject: Vertrag
Date: Mon, 8 Jul 2024 10:01:00 +0200
Message-Id: <0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0@icloud.example>
To: Max <max@example.net>
""", apple_alt, [
    teil("""\
Content-Transfer-Encoding: 7bit
Content-Type: text/plain;
\tcharset=us-ascii
""", "Hier der Vertrag:\n\n\nBitte unterschreiben.\n"),
    multipart(f"""\
Content-Type: multipart/mixed;
\tboundary="{apple_gem}"
""", apple_gem, [
        teil("""\
Content-Transfer-Encoding: 7bit
Content-Type: text/html;
\tcharset=us-ascii
""", "<html><head></head><body>Hier der Vertrag:<div><br></div><div></div></body></html>"),
        teil("""\
Content-Disposition: inline;
\tfilename=Vertrag.pdf
Content-Type: application/pdf;
\tx-unix-mode=0644;
\tname="Vertrag.pdf"
Content-Transfer-Encoding: base64
""", b64(pdf("Vertrag Apple"))),
        teil("""\
Content-Transfer-Encoding: 7bit
Content-Type: text/html;
\tcharset=us-ascii
""", "<html><head></head><body><div><br></div><div>Bitte unterschreiben.</div></body></html>"),
    ]),
]))

gmail_text = "Hallo Jonas,\n\nanbei die Überweisung und ein Foto.\n\nViele Grüße\nSophie\n"
gmail_html = ('<div dir="ltr">Hallo Jonas,<div><br></div><div>anbei die Überweisung und ein '
              'Foto vom Abend an der Mosel, als wir noch lange zusammensaßen.</div><div><br>'
              '</div><div>Viele Grüße</div><div>Sophie</div></div>\n')
schreibe("gmail-anhang", multipart(f"""\
MIME-Version: 1.0
Date: Wed, 15 May 2024 10:22:31 +0200
Message-ID: <CAF3kG8x=7Yq2nD0v+E_pQ4rT5sU6wV7xY8zA9bC0dE1fG2hI3j@mail.gmail.example>
Subject: {wort("Überweisung und Foto")}
From: Sophie Wagner <sophie.wagner@gmail.example>
To: "Becker, Jonas" <jonas.becker@example.de>
Content-Type: multipart/mixed; boundary="000000000000a1b2c3061887d4e5"
""", "000000000000a1b2c3061887d4e5", [
    multipart("""\
Content-Type: multipart/alternative; boundary="000000000000a1b2c2061887d4e3"
""", "000000000000a1b2c2061887d4e3", [
        teil("""\
Content-Type: text/plain; charset="UTF-8"
Content-Transfer-Encoding: quoted-printable
""", qp(gmail_text.encode("utf-8"))),
        teil("""\
Content-Type: text/html; charset="UTF-8"
Content-Transfer-Encoding: quoted-printable
""", qp(gmail_html.encode("utf-8"))),
    ]),
    teil(f"""\
Content-Type: application/pdf; name="{wort("Überweisung.pdf")}"
Content-Disposition: attachment; filename="{wort("Überweisung.pdf")}"
Content-Transfer-Encoding: base64
Content-ID: <f_lw8k2x3p0>
X-Attachment-Id: f_lw8k2x3p0
""", b64(pdf("Ueberweisung"))),
    teil("""\
Content-Type: image/jpeg; name="IMG_20240514_181512.jpg"
Content-Disposition: attachment; filename="IMG_20240514_181512.jpg"
Content-Transfer-Encoding: base64
Content-ID: <f_lw8k2x3q1>
X-Attachment-Id: f_lw8k2x3q1
""", b64(JPEG)),
]))

schreibe("gmail-bild-inline", multipart("""\
MIME-Version: 1.0
Date: Thu, 16 May 2024 18:05:10 +0200
Message-ID: <CAF3kG8yQ2w3E4r5T6y7U8i9O0p1A2s3D4f5G6h7J8k9L0z@mail.gmail.example>
Subject: Logo-Entwurf
From: Sophie Wagner <sophie.wagner@gmail.example>
To: Jonas Becker <jonas.becker@example.de>
Content-Type: multipart/related; boundary="0000000000009c8b7a061898e1f2"
""", "0000000000009c8b7a061898e1f2", [
    multipart("""\
Content-Type: multipart/alternative; boundary="0000000000009c8b79061898e1f0"
""", "0000000000009c8b79061898e1f0", [
        teil("""\
Content-Type: text/plain; charset="UTF-8"
""", "Wie gefällt dir das?\n[image: image.png]\n".encode("utf-8")),
        teil("""\
Content-Type: text/html; charset="UTF-8"
Content-Transfer-Encoding: quoted-printable
""", qp('<div dir="ltr">Wie gefällt dir das?<div><img src="cid:ii_lwa9k1b20" alt="image.png" '
        'width="48" height="32"><br></div></div>\n'.encode("utf-8"))),
    ]),
    teil("""\
Content-Type: image/png; name="image.png"
Content-Disposition: inline; filename="image.png"
Content-Transfer-Encoding: base64
Content-ID: <ii_lwa9k1b20>
X-Attachment-Id: ii_lwa9k1b20
""", b64(PNG)),
]))

signatur = """\
-----BEGIN PGP SIGNATURE-----

iHUEARYIAB0WIQTx3yQ0k8b1dZ8sQZr0m5W9nVt0dQUCZnRa4QAKCRDSm5W9nVt0
dWbEAP9mX3c2y0YQvPq8nUq3o1gWm2k9dJ0v8wXcQeRr5tYuIgEA0b3c4d5e6f7g
=AbCd
-----END PGP SIGNATURE-----
"""
schreibe("k9-signiert", multipart("""\
MIME-Version: 1.0
Date: Sat, 22 Jun 2024 12:40:03 +0200
Subject: Unterlagen =?UTF-8?Q?f=C3=BCr_Freitag?=
From: Felix Braun <felix@braun.example>
To: Julia Neumann <julia@neumann.example>
Message-ID: <8d7e6f5a-4b3c-4d2e-9f1a-0b9c8d7e6f5a@braun.example>
User-Agent: K-9 Mail for Android
Content-Type: multipart/signed; micalg=pgp-sha256; protocol="application/pgp-signature";
 boundary="----8QKZ7R3W2C9T1YB6X0N5V4M"
""", "----8QKZ7R3W2C9T1YB6X0N5V4M", [
    multipart("""\
Content-Type: multipart/mixed; boundary="----L2K4J6H8G0F1D3S5A7P9O"
""", "----L2K4J6H8G0F1D3S5A7P9O", [
        teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable
""", qp("Hier die Unterlagen für Freitag. \nGruß Felix\n".encode("utf-8"))),
        teil("""\
Content-Type: image/jpeg; name=Foto.jpg
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename=Foto.jpg; size=363
""", b64(JPEG)),
    ]),
    teil("""\
Content-Type: application/pgp-signature; name="signature.asc"
Content-Description: OpenPGP digital signature
Content-Disposition: attachment; filename="signature.asc"
""", signatur),
], praeambel="This is an OpenPGP/MIME signed message (RFC 4880 and 3156)"))

schreibe("mutt-text", teil("""\
From tobias@klein.example Thu Jun 20 18:44:12 2024
Date: Thu, 20 Jun 2024 18:44:10 +0200
From: Tobias Klein <tobias@klein.example>
To: Sabine Koch <sabine@koch.example>
Subject: Preise
Message-ID: <ZnRa4Qb9XyZ3kP1c@klein.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=iso-8859-15
Content-Disposition: inline
Content-Transfer-Encoding: 8bit
User-Agent: Mutt/2.2.9 (2022-11-12)
""", "Hallo Sabine,\n\ndas kostet 15 € für zwölf Äpfel. Œuvre, Šárka, Žofie.\n\nTobias\n"
    .encode("iso-8859-15")), b"\n")

schreibe("mutt-anhang", multipart("""\
Date: Fri, 21 Jun 2024 08:02:55 +0200
From: Tobias Klein <tobias@klein.example>
To: dev@projekt.example
Subject: [PATCH] Suche repariert
Message-ID: <ZnUY7xWm2Pq9rT0a@klein.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="k9cPmrXTgUzzVQ2b"
Content-Disposition: inline
User-Agent: Mutt/2.2.9 (2022-11-12)
""", "k9cPmrXTgUzzVQ2b", [
    teil("""\
Content-Type: text/plain; charset=us-ascii
Content-Disposition: inline
""", "Hallo,\n\nanbei der Patch und das Testskript.\n\nTobias\n"),
    teil("""\
Content-Type: text/x-diff; charset=us-ascii
Content-Disposition: attachment; filename="fix.diff"
""", "--- a/suche.c\n+++ b/suche.c\n@@ -1 +1 @@\n-int x;\n+int x = 0;\n"),
    teil("""\
Content-Type: application/x-sh
Content-Disposition: attachment; filename="=?iso-8859-1?Q?s=FCchen.sh?="
Content-Transfer-Encoding: quoted-printable
""", "#!/bin/sh\necho \"S=FCche l=E4uft\"\n"),
]), b"\n")

# --- Mailing lists --------------------------------------------------------------------------------

liste_kopf = """\
From: Martin Vogel <martin@vogel.example>
To: verein@listen.example
Subject: [Verein] Sommerfest
Date: Mon, 24 Jun 2024 19:20:00 +0200
Message-ID: <20240624172000.GA1234@vogel.example>
List-Id: Vereinsliste <verein.listen.example>
List-Unsubscribe: <https://listen.example/mailman/options/verein>
List-Post: <mailto:verein@listen.example>
Precedence: list
MIME-Version: 1.0
"""
fusszeile = teil("""\
Content-Type: text/plain; charset="us-ascii"
MIME-Version: 1.0
Content-Transfer-Encoding: 7bit
Content-Disposition: inline
""", "_______________________________________________\nVerein mailing list\n"
    "verein@listen.example\nhttps://listen.example/mailman/listinfo/verein\n")

schreibe("liste-fusszeile", multipart(liste_kopf + """\
Content-Type: multipart/mixed; boundary="===============4182736450918273645=="
""", "===============4182736450918273645==", [
    teil("""\
Content-Type: text/plain; charset="utf-8"
MIME-Version: 1.0
Content-Transfer-Encoding: base64
Content-Disposition: inline
""", b64("Liebe Mitglieder,\n\ndas Sommerfest findet am 6. Juli statt.\n\nMartin\n"
         .encode("utf-8"))),
    fusszeile,
]))

schreibe("liste-signiert-fusszeile", multipart(liste_kopf + """\
Content-Type: multipart/mixed; boundary="===============0192837465019283746=="
""", "===============0192837465019283746==", [
    multipart("""\
Content-Type: multipart/signed; micalg=pgp-sha512;
 protocol="application/pgp-signature"; boundary="=-=-="
""", "=-=-=", [
        teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable
""", qp("Liebe Mitglieder,\n\ndie Kasse ist geprüft.\n\nMartin\n".encode("utf-8"))),
        teil("""\
Content-Type: application/pgp-signature; name="signature.asc"
""", signatur),
    ]),
    fusszeile,
]))

schreibe("liste-alternative-fusszeile", multipart(liste_kopf + """\
Content-Type: multipart/mixed; boundary="===============5647382910564738291=="
""", "===============5647382910564738291==", [
    multipart("""\
Content-Type: multipart/alternative; boundary="00000000000077c1d2061b9e8f7a"
""", "00000000000077c1d2061b9e8f7a", [
        teil("""\
Content-Type: text/plain; charset="UTF-8"
""", "Bitte bringt Salate mit.\n"),
        teil("""\
Content-Type: text/html; charset="UTF-8"
""", '<div dir="ltr">Bitte bringt <b>Salate</b> mit.</div>\n'),
    ]),
    fusszeile,
]))

schreibe("liste-kopftext", multipart(liste_kopf + """\
Content-Type: multipart/mixed; boundary="----=_Part_4711_1234567890.1719250000000"
""", "----=_Part_4711_1234567890.1719250000000", [
    teil("""\
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit
""", "Diese Nachricht wurde über die Vereinsliste verteilt.\n".encode("utf-8")),
    multipart("""\
Content-Type: multipart/alternative; boundary="----=_Part_4712_987654321.1719250000001"
""", "----=_Part_4712_987654321.1719250000001", [
        teil("""\
Content-Type: text/plain; charset=UTF-8
""", "Der Termin steht.\n"),
        teil("""\
Content-Type: text/html; charset=UTF-8
""", "<p>Der Termin steht.</p>\n"),
    ]),
]))

# --- Forwarded messages, reports ------------------------------------------------------------------

innere = teil("""\
From: Anna Schmidt <anna.schmidt@firma.example>
To: Thomas Weber <thomas.weber@firma.example>
Subject: Besprechung am Montag
Date: Fri, 31 May 2024 15:00:00 +0200
Message-ID: <innen-1@firma.example>
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="innen-grenze"
""", b"--innen-grenze\n" + teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit
""", "Die Besprechung ist um 10 Uhr in Raum Köln.\n".encode("utf-8")) + b"\n--innen-grenze\n"
    + teil("""\
Content-Type: text/html; charset=utf-8
""", "<p>Die Besprechung ist um 10 Uhr.</p>\n") + b"\n--innen-grenze--\n")

schreibe("weitergeleitet-ohne-disposition", multipart("""\
From: Thomas Weber <thomas.weber@firma.example>
To: Petra Lange <petra.lange@example.org>
Subject: Fwd: Besprechung am Montag
Date: Fri, 31 May 2024 16:10:00 +0200
Message-ID: <weiter-1@firma.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="weiter-grenze"
""", "weiter-grenze", [
    teil("""\
Content-Type: text/plain; charset=utf-8
""", "Zur Info.\n"),
    teil("""\
Content-Type: message/rfc822
""", innere),
]))

schreibe("weitergeleitet-anhang", multipart("""\
From: Thomas Weber <thomas.weber@firma.example>
To: Petra Lange <petra.lange@example.org>
Subject: Drei Nachrichten
Date: Fri, 31 May 2024 16:20:00 +0200
Message-ID: <weiter-2@firma.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="------------Fw3Dx9Gk2Lm5Np8Qr1St4Uv7"
""", "------------Fw3Dx9Gk2Lm5Np8Qr1St4Uv7", [
    teil("""\
Content-Type: text/plain; charset=UTF-8; format=flowed
Content-Transfer-Encoding: 7bit
""", "Drei weitergeleitete Nachrichten.\n"),
    teil("""\
Content-Type: message/rfc822; charset=UTF-8; name="Besprechung am Montag.eml"
Content-Disposition: attachment; filename="Besprechung am Montag.eml"
""", innere),
    teil("""\
Content-Type: message/rfc822
Content-Disposition: attachment
""", innere.replace(b"innen-1@", b"innen-2@")),
    teil("""\
Content-Type: message/rfc822
Content-Disposition: inline
""", innere.replace(b"innen-1@", b"innen-3@")),
]))

schreibe("bounce-postfix", multipart("""\
Return-Path: <>
Date: Mon,  3 Jun 2024 10:15:23 +0200 (CEST)
From: MAILER-DAEMON@mail.example.org (Mail Delivery System)
Subject: Undelivered Mail Returned to Sender
To: max@example.org
Auto-Submitted: auto-replied
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status;
\tboundary="4VxYz12AbCz9sT5.1717402523/mail.example.org"
Message-Id: <4VxYz13XyZz9sT6@mail.example.org>
""", "4VxYz12AbCz9sT5.1717402523/mail.example.org", [
    teil("""\
Content-Description: Notification
Content-Type: text/plain; charset=us-ascii
""", "This is the mail system at host mail.example.org.\n\nI'm sorry to have to inform you "
         "that your message could not\nbe delivered to one or more recipients.\n"),
    teil("""\
Content-Description: Delivery report
Content-Type: message/delivery-status
""", """\
Reporting-MTA: dns; mail.example.org
X-Postfix-Queue-ID: 4VxYz12AbCz9sT5
X-Postfix-Sender: rfc822; max@example.org
Arrival-Date: Mon, 3 Jun 2024 10:15:22 +0200

Final-Recipient: rfc822; nichtda@example.com
Original-Recipient: rfc822;nichtda@example.com
Action: failed
Status: 5.1.1
Remote-MTA: dns; mx.example.com
Diagnostic-Code: smtp; 550 5.1.1 <nichtda@example.com>: Recipient address rejected"""),
    teil("""\
Content-Description: Undelivered Message
Content-Type: message/rfc822
""", """\
Return-Path: <max@example.org>
From: Max <max@example.org>
To: nichtda@example.com
Subject: Hallo
Date: Mon, 3 Jun 2024 10:15:20 +0200
Message-ID: <abc123@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8

Hallo!"""),
], praeambel="This is a MIME-encapsulated message."))

schreibe("bounce-exchange-kopfzeilen", multipart("""\
From: Microsoft Outlook <postmaster@firma.example>
To: <thomas.weber@firma.example>
Date: Tue, 4 Jun 2024 07:00:01 +0000
Content-Type: multipart/report; report-type=delivery-status;
\tboundary="0fa1b2c3-d4e5-46f7-8a9b-0c1d2e3f4a5b"
MIME-Version: 1.0
Message-ID: <0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d@firma.example>
Subject: Unzustellbar: Angebot
Auto-Submitted: auto-replied
""", "0fa1b2c3-d4e5-46f7-8a9b-0c1d2e3f4a5b", [
    multipart("""\
Content-Type: multipart/alternative; differences=Content-Type;
\tboundary="b5a4f3e2-d1c0-4b9a-8f7e-6d5c4b3a2f1e"
""", "b5a4f3e2-d1c0-4b9a-8f7e-6d5c4b3a2f1e", [
        teil("""\
Content-Type: text/plain; charset="us-ascii"
Content-Transfer-Encoding: quoted-printable
""", "Ihre Nachricht hat einige oder alle Empf=E4nger nicht erreicht."),
        teil("""\
Content-Type: text/html; charset="us-ascii"
Content-Transfer-Encoding: quoted-printable
""", "<html><body><p>Ihre Nachricht hat einige oder alle Empf&auml;nger nicht =\n"
             "erreicht.</p></body></html>"),
    ]),
    teil("""\
Content-Type: message/delivery-status
""", """\
Reporting-MTA: dns;AM0PR05MB6129.eurprd05.prod.outlook.com
Received-From-MTA: dns;AM0PR05MB6129.eurprd05.prod.outlook.com
Arrival-Date: Tue, 4 Jun 2024 07:00:00 +0000

Final-Recipient: rfc822;gibtsnicht@kunde.example
Action: failed
Status: 5.1.10
Diagnostic-Code: smtp;550 5.1.10 RESOLVER.ADR.RecipientNotFound; Recipient not found
"""),
    teil("""\
Content-Type: text/rfc822-headers
""", """\
From: "Weber, Thomas" <thomas.weber@firma.example>
To: <gibtsnicht@kunde.example>
Subject: Angebot
Date: Tue, 4 Jun 2024 06:59:58 +0000
Message-ID: <AM0PR05MB6129AAAABBBBCCCC@AM0PR05MB6129.eurprd05.prod.outlook.com>
"""),
]))

schreibe("nur-pdf", teil("""\
From: Scanner Buero <scanner@buero.example>
To: ablage@buero.example
Subject: Scan vom 03.06.2024
Date: Mon, 03 Jun 2024 10:15:22 +0200
Message-ID: <20240603101522.0001@scanner.buero.example>
X-Mailer: MFP-Scan 2.1
MIME-Version: 1.0
Content-Type: application/pdf; name="Scan_20240603_101522.pdf"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="Scan_20240603_101522.pdf"
""", b64(pdf("Scan")) + b"\n"))

schreibe("nur-pdf-ohne-name", teil("""\
From: rechnung@shop.example
To: kunde@example.net
Subject: Ihre Rechnung
Date: Tue, 04 Jun 2024 02:00:00 +0000
MIME-Version: 1.0
Content-Type: application/pdf
Content-Transfer-Encoding: base64
""", b64(pdf("Rechnung Shop")) + b"\n"), b"\n")

vcard = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Schmidt;Anna;;;\r\nFN:Anna Schmidt\r\nEND:VCARD\r\n"
schreibe("vcard", multipart("""\
From: "Schmidt, Anna" <anna.schmidt@firma.example>
To: Thomas Weber <thomas.weber@firma.example>
Subject: Kontakt
Date: Wed, 5 Jun 2024 12:00:00 +0000
Message-ID: <vcard-1@firma.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="_002_vcard_"
""", "_002_vcard_", [
    teil("""\
Content-Type: text/plain; charset="us-ascii"
""", "Meine Kontaktdaten.\r\n"),
    teil("""\
Content-Type: text/x-vcard; name="Anna Schmidt.vcf"
Content-Description: Anna Schmidt.vcf
Content-Disposition: attachment; filename="Anna Schmidt.vcf"
Content-Transfer-Encoding: base64
""", b64(vcard.encode())),
    teil("""\
Content-Type: text/vcard; charset=utf-8
""", vcard.replace("\r\n", "\n").rstrip("\n")),
]))

schreibe("text-teile-benannt", multipart("""\
From: Lena Fischer <lena.fischer@icloud.example>
To: Max <max@example.net>
Subject: Notizen
Date: Tue, 9 Jul 2024 09:00:00 +0200
Message-ID: <notizen-1@icloud.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="Apple-Mail=_0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"
""", "Apple-Mail=_0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9", [
    teil("""\
Content-Type: text/plain; charset=us-ascii
""", "Siehe Notizen.\n"),
    teil("""\
Content-Disposition: inline; filename=notizen.txt
Content-Type: text/plain; x-unix-mode=0644; name="notizen.txt"; charset=utf-8
Content-Transfer-Encoding: 8bit
""", "Einkaufen: Äpfel, Brot\n".encode("utf-8")),
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Disposition: attachment
""", "Ein Textanhang ohne Namen.\n"),
    teil("""\
Content-Type: text/html; charset=utf-8; name="Rechnung"
Content-Disposition: attachment; filename="Rechnung"
""", "<html><body>Rechnung</body></html>\n"),
    teil("""\
Content-Type: text/plain; charset=utf-8
""", "Nachsatz nach den Anhängen.\n".encode("utf-8")),
]), b"\n")

# --- Character sets -------------------------------------------------------------------------------


def einfach(name, zeichensatz, betreff, text, kodierung="8bit", art="B", extra="",
            betreff_zeichensatz=None):
    daten = text.encode(zeichensatz) if isinstance(text, str) else text
    if kodierung == "base64":
        koerper = b64(daten)
    elif kodierung == "quoted-printable":
        koerper = qp(daten)
    else:
        koerper = daten
    betreff_zs = betreff_zeichensatz or zeichensatz
    schreibe(name, teil(f"""\
From: {wort("Absender " + name.split("-", 1)[1], "UTF-8", "Q")} <absender@{name}.example>
To: empfaenger@example.org
Subject: {wort(betreff, betreff_zs, art) if betreff_zs != "us-ascii" else betreff}
Date: Wed, 12 Jun 2024 12:00:00 +0000
Message-ID: <{name}@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset="{zeichensatz}"
Content-Transfer-Encoding: {kodierung}
{extra}""", koerper + b"\n"))


einfach("zeichensatz-iso-8859-2", "iso-8859-2", "Zażółć gęślą jaźń",
        "Zażółć gęślą jaźń.\nPříliš žluťoučký kůň úpěl ďábelské ódy.\n", art="Q")
einfach("zeichensatz-windows-1250", "windows-1250", "Příliš žluťoučký kůň",
        "„Příliš žluťoučký kůň“ – úpěl ďábelské ódy.\n", kodierung="quoted-printable")
einfach("zeichensatz-windows-1251", "windows-1251", "Съешь же ещё этих булок",
        "Съешь же ещё этих мягких французских булок, да выпей чаю.\n", kodierung="base64")
einfach("zeichensatz-koi8-r", "koi8-r", "Привет из Москвы",
        "Привет из Москвы! Ёлка стоит.\n")
einfach("zeichensatz-shift-jis", "Shift_JIS", "会議資料①",
        "こんにちは。①番の会議資料を送ります。〜よろしくお願いします。\n".encode("cp932"),
        betreff_zeichensatz="cp932")
einfach("zeichensatz-iso-2022-jp", "ISO-2022-JP", "会議の議事録",
        "会議の議事録を送ります。\nよろしくお願いいたします。\n", kodierung="7bit")
einfach("zeichensatz-gb2312", "gb2312", "你好，朱镕基",
        "你好，世界。请查收附件。朱镕基。\n".encode("gbk"), kodierung="base64",
        betreff_zeichensatz="gbk")
einfach("zeichensatz-big5", "big5", "您好，這是測試郵件",
        "您好，這是測試郵件。\n臺灣。\n", kodierung="8bit")
einfach("zeichensatz-utf-7", "utf-7", "Grüße aus Köln",
        "Grüße aus Köln – 15 € für alles.\n", kodierung="7bit", betreff_zeichensatz="UTF-8")

# Outlook in Korean: labelled ks_c_5601-1987 and written in the superset, which holds syllables
# such as 똠 that the narrower set lacks.
schreibe("zeichensatz-euc-kr", multipart(f"""\
From: {wort("김민수", "ks_c_5601-1987")} <minsu.kim@firma.example>
To: <thomas.weber@firma.example>
Subject: {wort("회의 자료 똠방각하", "ks_c_5601-1987")}
Date: Thu, 13 Jun 2024 01:00:00 +0000
Message-ID: <euckr-1@firma.example>
Content-Type: multipart/alternative; boundary="_000_euckr_"
MIME-Version: 1.0
""", "_000_euckr_", [
    teil("""\
Content-Type: text/plain; charset="ks_c_5601-1987"
Content-Transfer-Encoding: base64
""", b64("안녕하세요. 회의 자료입니다. 똠방각하.\r\n".encode("cp949"))),
    teil("""\
Content-Type: text/html; charset="euc-kr"
Content-Transfer-Encoding: quoted-printable
""", qp("<html><body>안녕하세요. 회의 자료입니다.</body></html>\r\n".encode("euc-kr"))),
]).replace(wort("김민수", "ks_c_5601-1987").encode(),
           b"=?ks_c_5601-1987?B?" + base64.b64encode("김민수".encode("cp949")) + b"?=")
   .replace(wort("회의 자료 똠방각하", "ks_c_5601-1987").encode(),
            b"=?ks_c_5601-1987?B?" + base64.b64encode("회의 자료 똠방각하".encode("cp949"))
            + b"?="))

schreibe("zeichensatz-utf8-bom", multipart("""\
From: Export <export@tool.example>
To: empfaenger@example.org
Subject: Bericht
Date: Wed, 12 Jun 2024 12:00:00 +0000
Message-ID: <bom-1@tool.example>
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="bom-grenze"
""", "bom-grenze", [
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: base64
""", b64("\ufeffBericht: alles grün.\r\n".encode("utf-8"))),
    teil("""\
Content-Type: text/html; charset=UTF-8
Content-Transfer-Encoding: 8bit
""", "\ufeff<html><body>Bericht: alles grün.</body></html>\r\n".encode("utf-8")),
]))

schreibe("zeichensatz-falsch", multipart("""\
From: Web Formular <formular@verein.example>
To: vorstand@verein.example
Subject: Neue Anmeldung
Date: Wed, 12 Jun 2024 12:00:00 +0000
Message-ID: <falsch-1@verein.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="falsch-grenze"
""", "falsch-grenze", [
    teil("""\
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: 8bit
""", "Als Latin-1 ausgewiesen, aber UTF-8: Müller, Straße\n".encode("utf-8")),
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit
""", "Als UTF-8 ausgewiesen, aber Latin-1: Müller, Straße\n".encode("latin-1")),
    teil("""\
Content-Type: text/plain; charset=us-ascii
Content-Transfer-Encoding: 8bit
""", "Als US-ASCII ausgewiesen, aber UTF-8: Müller, Straße\n".encode("utf-8")),
    teil("""\
Content-Type: text/plain; charset="UTF-8 "
Content-Transfer-Encoding: 8bit
""", "Mit Blank im Namen: Grüße\n".encode("utf-8")),
]))

schreibe("zeichensatz-unbekannt", multipart("""\
From: Altsystem <altsystem@firma.example>
To: empfaenger@example.org
Subject: Lagerbestand
Date: Wed, 12 Jun 2024 12:00:00 +0000
Message-ID: <unbekannt-1@firma.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="unbekannt-grenze"
""", "unbekannt-grenze", [
    teil("""\
Content-Type: text/plain; charset=unknown-8bit
Content-Transfer-Encoding: 8bit
""", "Bestand: 12 Stück à 3,50 € – geprüft\n".encode("cp1252")),
    teil("""\
Content-Type: text/plain; charset=x-mac-roman
Content-Transfer-Encoding: 8bit
""", "Gedruckt auf dem Mac: Grüße\n".encode("mac_roman")),
]))

# --- Header fields --------------------------------------------------------------------------------

schreibe("kopf-8bit-utf8", multipart("""\
From: Jürgen Weiß <juergen@example.de>
To: "Bäcker, Anna" <anna@example.de>
Subject: Überweisung für März – erledigt
Date: Wed, 12 Jun 2024 12:00:00 +0000
Message-ID: <8bit-utf8@example.de>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="8bit-grenze"
""".encode("utf-8"), "8bit-grenze", [
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit
""", "Erledigt.\n"),
    teil("""\
Content-Type: application/pdf; name="Überweisung März.pdf"
Content-Disposition: attachment; filename="Überweisung März.pdf"
Content-Transfer-Encoding: base64
""".encode("utf-8"), b64(pdf("Ueberweisung Maerz"))),
]))

schreibe("kopf-8bit-latin1", multipart("""\
From: Jürgen Weiß <juergen@example.de>
To: Anna Bäcker <anna@example.de>
Subject: Grüße – Übersicht
Date: Wed, 12 Jun 2024 12:00:00 +0000
Message-ID: <8bit-latin1@example.de>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="latin1-grenze"
""".encode("cp1252"), "latin1-grenze", [
    teil("""\
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: 8bit
""", "Die Übersicht hängt an.\n".encode("latin-1")),
    teil("""\
Content-Type: application/pdf; name="Übersicht.pdf"
Content-Disposition: attachment; filename="Übersicht.pdf"
Content-Transfer-Encoding: base64
""".encode("latin-1"), b64(pdf("Uebersicht"))),
]))

geteilt = "Überweisung für März".encode("utf-8")
schnitt = geteilt.index("ü".encode("utf-8")) + 1  # between the two bytes of "ü"
betreff = (f"=?UTF-8?B?{base64.b64encode(geteilt[:schnitt]).decode()}?=\n"
           f" =?utf-8?b?{base64.b64encode(geteilt[schnitt:]).decode()}?= und\n"
           " =?iso-8859-1?q?=C4pfel?= =?UTF-8*de?Q?_=26_Birnen?= (100 =?UTF-8?Q?=E2=82=AC?=)")
schreibe("kopf-kodierte-woerter", teil(f"""\
From: "=?UTF-8?Q?M=C3=BCller=2C_J=C3=BCrgen?=" <juergen.mueller@example.de>
To: undisclosed-recipients:;
Cc: h.meier@example.de (Hans Meier), "Koch \\"Sabine\\" S." <sabine@koch.example>,
 Verteiler: a@example.org, =?ISO-8859-1?Q?B=E4r?= <b@example.org>;, <c@example.org>
Subject: {betreff}
Date: Thu, 13 Jun 2024 09:30:00 +0200
Message-ID: <kodiert-1@example.de>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 7bit
""", "Text.\n"))

schreibe("kopf-adressen", teil("""\
From: Lisa Wolf <lisa@wolf.example>
To: =?UTF-8?Q?M=C3=BCller,_Hans?= <hans@mueller.example>, Karl Otto karl@otto.example
Cc: h.meier@example.de (Meier, Hans), Relais <@relais.example:route@ziel.example>
Subject: Adressen
Date: Thu, 13 Jun 2024 09:30:00 +0200
Message-ID: <adressen-1@wolf.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
""", "Text.\n"))

# --- File names -----------------------------------------------------------------------------------

schreibe("dateiname-rfc2231", multipart("""\
From: Roundcube Nutzer <nutzer@webmail.example>
To: empfaenger@example.org
Subject: Dateinamen
Date: Fri, 14 Jun 2024 10:00:00 +0200
Message-ID: <rfc2231-1@webmail.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="=_a1b2c3d4e5f60718293a4b5c6d7e8f90"
""", "=_a1b2c3d4e5f60718293a4b5c6d7e8f90", [
    teil("""\
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 7bit
""", "Dateinamen nach RFC 2231.\n"),
    teil("""\
Content-Type: application/pdf; name="=?UTF-8?Q?=E2=82=AC.pdf?="
Content-Disposition: attachment; filename*0*=utf-8''%E2%82%AC; filename*1=".pdf"
Content-Transfer-Encoding: base64
""", b64(pdf("Euro"))),
    teil("""\
Content-Type: application/vnd.ms-excel
Content-Disposition: attachment;
 filename*0*=ISO-8859-1'de'%DCbersicht%20;
 filename*1*=M%E4rz.xls
Content-Transfer-Encoding: base64
""", b64(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 Tabelle")),
    teil("""\
Content-Type: application/pdf; name="Rechnung_.pdf"
Content-Disposition: attachment; filename="Rechnung_.pdf";
 filename*=UTF-8''Rechnung%E2%82%AC.pdf
Content-Transfer-Encoding: base64
""", b64(pdf("Rechnung Euro"))),
    teil("""\
Content-Type: image/png; name*=iso-8859-15''Gr%FCn%A4.png
Content-Transfer-Encoding: base64
""", b64(PNG)),
    teil("""\
Content-Type: application/zip
Content-Disposition: attachment; filename*1="Teil.zip"; filename*0="Zweiter"
Content-Transfer-Encoding: base64
""", b64(zip_datei("a.txt", b"a"))),
]))

lang_name = "Protokoll der Mitgliederversammlung vom 14. März 2024 – Entwurf.docx"
kodiert = lang_name.encode("utf-8")
mitte = kodiert.index("ä".encode("utf-8")) + 1
docx = zip_datei("word/document.xml", b"<w:document/>")
schreibe("dateiname-rfc2047", multipart("""\
From: "Weber, Thomas" <thomas.weber@firma.example>
To: vorstand@verein.example
Subject: Protokoll
Date: Fri, 14 Jun 2024 11:00:00 +0000
Message-ID: <rfc2047-1@firma.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="_006_rfc2047_"
""", "_006_rfc2047_", [
    teil("""\
Content-Type: text/plain; charset="iso-8859-1"
Content-Transfer-Encoding: quoted-printable
""", "Anbei das Protokoll.\r\n"),
    teil(f"""\
Content-Type: application/vnd.openxmlformats-officedocument.wordprocessingml.document;
\tname="=?utf-8?B?{base64.b64encode(kodiert[:mitte]).decode()}?=
 =?utf-8?B?{base64.b64encode(kodiert[mitte:]).decode()}?="
Content-Disposition: attachment;
\tfilename="=?utf-8?B?{base64.b64encode(kodiert[:mitte]).decode()}?=
 =?utf-8?B?{base64.b64encode(kodiert[mitte:]).decode()}?="; size=200
Content-Transfer-Encoding: base64
""", b64(docx)),
    teil("""\
Content-Type: application/msword; name="=?iso-8859-1?Q?=C4nderungen.doc?="
Content-Transfer-Encoding: base64
""", b64(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 Word")),
    teil("""\
Content-Type: application/pdf; name="inhalt-name.pdf"
Content-Disposition: attachment; filename="=?UTF-8?Q?Anlage_1_=E2=80=93_Kosten.pdf?="
Content-Transfer-Encoding: base64
""", b64(pdf("Anlage 1"))),
]))

# --- Inline pictures ------------------------------------------------------------------------------

cid_html = """\
<html><body>
<p>Logo: <img src="cid:bild1@nevlo.example"></p>
<p>Banner: <img src="CID:BILD10@NEVLO.EXAMPLE"></p>
<p>Anhang-Bild verwiesen: <img src="cid:anhang@nevlo.example"></p>
</body></html>
"""
schreibe("cid-faelle", multipart("""\
From: Newsletter <news@shop.example>
To: kunde@example.net
Subject: Inline-Bilder
Date: Sat, 15 Jun 2024 08:00:00 +0000
Message-ID: <cid-1@shop.example>
MIME-Version: 1.0
Content-Type: multipart/related; boundary="cid-grenze"; type="text/html"
""", "cid-grenze", [
    teil("""\
Content-Type: text/html; charset=utf-8
""", cid_html),
    teil("""\
Content-Type: image/png
Content-ID: <bild1@nevlo.example>
Content-Transfer-Encoding: base64
""", b64(PNG)),
    teil("""\
Content-Type: image/gif; name="banner.gif"
Content-Disposition: inline; filename="banner.gif"
Content-ID: <bild10@nevlo.example>
Content-Transfer-Encoding: base64
""", b64(GIF)),
    teil("""\
Content-Type: image/jpeg; name="unbenutzt.jpg"
Content-ID: <unbenutzt@nevlo.example>
Content-Transfer-Encoding: base64
""", b64(JPEG)),
    teil("""\
Content-Type: image/png; name="anhang.png"
Content-Disposition: attachment; filename="anhang.png"
Content-ID: <anhang@nevlo.example>
Content-Transfer-Encoding: base64
""", b64(PNG[:-1] + b"\x82")),
    teil("""\
Content-Type: application/pdf; name="agb.pdf"
Content-ID: <agb@nevlo.example>
Content-Transfer-Encoding: base64
""", b64(pdf("AGB"))),
]))

schreibe("cid-ohne-html", multipart("""\
From: Kamera <kamera@haus.example>
To: bewohner@haus.example
Subject: Bewegung erkannt
Date: Sat, 15 Jun 2024 03:12:45 +0200
Message-ID: <kamera-1@haus.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="kamera-grenze"
""", "kamera-grenze", [
    teil("""\
Content-Type: text/plain; charset=utf-8
""", "Bewegung an der Haustür erkannt.\n".encode("utf-8")),
    teil("""\
Content-Type: image/jpeg
Content-ID: <schnappschuss-0312@haus.example>
Content-Transfer-Encoding: base64
""", b64(JPEG)),
]), b"\n")

# --- Broken and unusual ---------------------------------------------------------------------------

schreibe("kaputt-ohne-schlussgrenze", multipart("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Abgeschnitten
Date: Sun, 16 Jun 2024 10:00:00 +0200
Message-ID: <abgeschnitten-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="abgeschnitten"
""", "abgeschnitten", [
    teil("""\
Content-Type: text/plain; charset=utf-8
""", "Erster Teil.\n"),
    teil("""\
Content-Type: application/pdf; name="a.pdf"
Content-Transfer-Encoding: base64
""", b64(pdf("Abgeschnitten"))),
    teil("""\
Content-Type: text/plain; charset=utf-8
""", "Letzter Teil ohne Schlussgrenze."),
], schluss=False))

schreibe("kaputt-base64", multipart("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Kaputtes Base64
Date: Sun, 16 Jun 2024 10:00:00 +0200
Message-ID: <base64-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="b64-grenze"
""", "b64-grenze", [
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: base64
""", base64.b64encode("Ohne Füllzeichen am Ende.".encode("utf-8")).rstrip(b"=")),
    teil("""\
Content-Type: image/png; name="fremdzeichen.png"
Content-Transfer-Encoding: base64
""", b64(PNG, 40).replace(b"\n", b"*\n", 1).replace(b"A", b"A%", 1) + b"\n!!"),
    teil("""\
Content-Type: application/octet-stream; name="zusammengesetzt.bin"
Content-Transfer-Encoding: base64
""", base64.b64encode(b"Erster Block!") + b"\n" + base64.b64encode(b"Zweiter Block")),
    teil("""\
Content-Type: application/octet-stream; name="ueberzaehlig.bin"
Content-Transfer-Encoding: base64
""", base64.b64encode(b"Vollstaendig") + b"Q"),
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: base64
""", b" SGFsbG8g\tV2VsdA==  \n\n"),
]))

schreibe("kaputt-kopf-ohne-leerzeile", b"""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Nur Kopf
Date: Sun, 16 Jun 2024 10:00:00 +0200
Message-ID: <nurkopf-1@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
""")

schreibe("kaputt-kopf-text-ohne-leerzeile", b"""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Text ohne Leerzeile
Date: Sun, 16 Jun 2024 10:00:00 +0200
Content-Type: text/plain; charset=utf-8
Dieser Text folgt dem Kopf ohne Leerzeile.
""")

schreibe("zeilenenden-lf", multipart("""\
From: Skript <skript@server.example>
To: admin@server.example
Subject: Sicherung
Date: Mon, 17 Jun 2024 03:00:00 +0200
Message-ID: <sicherung-1@server.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="lf-grenze"
""", "lf-grenze", [
    multipart("""\
Content-Type: multipart/alternative; boundary="lf-alternative"
""", "lf-alternative", [
        teil("Content-Type: text/plain; charset=utf-8\n", "Sicherung erfolgreich.\n\n"),
        teil("Content-Type: text/html; charset=utf-8\n", "<p>Sicherung <b>erfolgreich</b>.</p>"),
    ]),
    teil("""\
Content-Type: text/csv; name="protokoll.csv"
Content-Disposition: attachment; filename="protokoll.csv"
""", "datei;groesse\na.txt;12\n"),
]), b"\n")

schreibe_roh("zeilenenden-gemischt", b"Return-Path: <max@example.org>\n"
         b"Delivered-To: empfaenger@example.org\n" + multipart("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Gemischte Zeilenenden
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <gemischt-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="gemischt"
""", "gemischt", [
    teil("Content-Type: text/plain; charset=utf-8\n", "Zeile eins\nZeile zwei\n"),
    teil("""\
Content-Type: application/pdf; name="g.pdf"
Content-Transfer-Encoding: base64
""", b64(pdf("Gemischt"))),
]).replace(b"\n", b"\r\n").replace(b"Zeile eins\r\n", b"Zeile eins\n")
    .replace(b"Content-Type: text/plain; charset=utf-8\r\n\r\n",
             b"Content-Type: text/plain; charset=utf-8\n\n"))

schreibe("grenze-praefix", multipart("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Grenze als Anfang einer anderen
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <praefix-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="==Grenze"
""", "==Grenze", [
    multipart("""\
Content-Type: multipart/alternative; boundary="==Grenze.innen"
""", "==Grenze.innen", [
        teil("Content-Type: text/plain; charset=utf-8\n", "Innen Text.\n"),
        teil("Content-Type: text/html; charset=utf-8\n", "<p>Innen HTML.</p>\n"),
    ]),
    teil("""\
Content-Type: application/pdf; name="p.pdf"
Content-Transfer-Encoding: base64
""", b64(pdf("Praefix"))),
]))

schreibe("grenze-leerzeichen", b"""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Grenzzeilen mit Leerzeichen
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <leerzeichen-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="=_(Teil)+1,2/3:4?"

--=_(Teil)+1,2/3:4?   
Content-Type: text/plain; charset=utf-8

Grenzzeile mit Blanks danach.
--=_(Teil)+1,2/3:4?\t
Content-Type: multipart/alternative; boundary=einfach.token

--einfach.token
Content-Type: text/plain; charset=utf-8

Alternative Text.
--einfach.token
Content-Type: text/html; charset=utf-8

<p>Alternative HTML.</p>
--einfach.token-- \t
--=_(Teil)+1,2/3:4?
Content-Type: image/png; name="bild.png"
Content-Transfer-Encoding: base64

""" + b64(PNG) + b"""
--=_(Teil)+1,2/3:4?--  
""")

schreibe("leere-teile", b"""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Leere Teile
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <leer-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="leer"

This is a multi-part message in MIME format.
Vorspann, der nicht angezeigt wird.

--leer

--leer
   
\t
--leer
Content-Type: text/plain; charset=utf-8

Erster Text.
--leer
--leer
Content-Type: application/pdf; name="leer.pdf"
Content-Transfer-Encoding: base64

""" + b64(pdf("Leer")) + b"""
--leer
  
--leer--
Nachspann, der nicht angezeigt wird.
""")

# A part may leave out its header: it is then plain text in US-ASCII.
schreibe("teil-ohne-kopfzeilen", b"""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Teil ohne Kopfzeilen
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <ohnekopf-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="ohne-kopf"

--ohne-kopf

Dieser Teil hat keine Kopfzeilen.
--ohne-kopf
Content-Type: image/png
Content-Disposition: attachment
Content-Transfer-Encoding: base64

""" + b64(PNG) + b"""
--ohne-kopf--
""")

# After the closing delimiter everything is epilogue, even a line that looks like a delimiter.
schreibe("nachspann-mit-grenze", b"""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Nachspann mit Grenzzeile
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <nachspann-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="nachspann"

--nachspann
Content-Type: text/plain; charset=utf-8

Einziger Text.
--nachspann
Content-Type: application/pdf; name="n.pdf"
Content-Transfer-Encoding: base64

""" + b64(pdf("Nachspann")) + b"""
--nachspann--
Nachspann, der nicht angezeigt wird.
--nachspann
Content-Type: text/plain

Auch das ist Nachspann.
""")

schreibe("qp-faelle", teil("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Quoted-Printable
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <qp-1@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable
""", """\
Weiche Umbr=C3=BCche: Dieser Satz ist sehr lang und wird deshalb von einem we=
ichen Zeilenumbruch unterbrochen, der verschwinden muss.
Klein geschrieben: Gr=c3=bc=c3=9fe.
Kaputte Folgen: =ZZ und =4G und = allein und 100=.
Blanks nach dem weichen Umbruch: zusammen=  
geschrieben.
Doppeltes Gleichheitszeichen: ==41.
Ende.
"""))

schreibe("qp-weicher-umbruch-am-ende", multipart("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Weicher Umbruch vor der Grenze
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <qp-2@example.org>
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="qp-ende"
""", "qp-ende", [
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable
""", "Der Text endet mit einem weichen Umbruch ohne Zeilenende=C3=BC="),
    teil("""\
Content-Type: text/html; charset=utf-8
Content-Transfer-Encoding: quoted-printable
""", "<p>HTML mit weichem Umbruch am Ende</p>="),
]))

schreibe("kodierung-schreibweisen", multipart("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Schreibweisen der Kodierung
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <kodierung-1@example.org>
MIME-Version: 1.0
Content-Type: Multipart/Mixed; Boundary="kodierung"
""", "kodierung", [
    teil("""\
Content-Type: TEXT/PLAIN; CHARSET=UTF-8
Content-Transfer-Encoding: Quoted-Printable
""", "Gro=C3=9F geschrieben."),
    teil("""\
Content-Type: image/PNG; name="gross.png"
Content-Transfer-Encoding: BASE64
""", b64(PNG)),
    teil("""\
Content-Type: application/pdf; name="blank.pdf"
Content-Transfer-Encoding: base64 \t
""", b64(pdf("Blank"))),
    teil("""\
Content-Type: application/octet-stream; name="uu.bin"
Content-Transfer-Encoding: x-uuencode
""", b"begin 644 uu.bin\n" + binascii.b2a_uu(b"Hallo Welt") + b"`\nend"),
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8Bit
""", "Acht Bit: äöü".encode("utf-8")),
    teil("""\
Content-Type: application/octet-stream; name="roh.bin"
Content-Transfer-Encoding: binary
""", b"\x01\x02\x03 roh \xff\xfe"),
    teil("""\
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 7BIT
""", "Sieben Bit."),
    teil("""\
content-type: image/gif; NAME="klein.gif"
CONTENT-TRANSFER-ENCODING: base64
content-disposition: ATTACHMENT
""", b64(GIF)),
]))

schreibe("multipart-ohne-grenze", teil("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Multipart ohne Grenze
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <ohnegrenze-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed
""", """\
--irgendwas
Content-Type: text/plain

Das ist kein Teil, weil die Grenze nicht angesagt ist.
--irgendwas--
"""))

schreibe("multipart-grenze-fehlt", teil("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Grenze kommt nicht vor
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <grenzefehlt-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="angesagt"
""", """\
--andere
Content-Type: text/plain

Die angesagte Grenze kommt nie vor.
--andere--
"""))

schreibe("tief-verschachtelt", multipart("""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Tief verschachtelt
Date: Mon, 17 Jun 2024 10:00:00 +0200
Message-ID: <tief-1@example.org>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="ebene1"
""", "ebene1", [
    multipart("""\
Content-Type: multipart/related; boundary="ebene2"
""", "ebene2", [
        multipart("""\
Content-Type: multipart/alternative; boundary="ebene3"
""", "ebene3", [
            teil("Content-Type: text/plain; charset=utf-8\n", "Erster Text."),
            teil("Content-Type: text/html; charset=utf-8\n",
                 '<p>Erstes HTML <img src="cid:tief@bild"></p>'),
        ]),
        teil("""\
Content-Type: image/png
Content-ID: <tief@bild>
Content-Disposition: inline
Content-Transfer-Encoding: base64
""", b64(PNG)),
    ]),
    multipart("""\
Content-Type: multipart/mixed; boundary="ebene2b"
""", "ebene2b", [
        teil("""\
Content-Type: application/pdf; name="tief.pdf"
Content-Transfer-Encoding: base64
""", b64(pdf("Tief"))),
        multipart("""\
Content-Type: multipart/alternative; boundary="ebene3b"
""", "ebene3b", [
            teil("Content-Type: text/plain; charset=utf-8\n", "Zweiter Text."),
            teil("Content-Type: text/html; charset=utf-8\n", "<p>Zweites HTML</p>"),
        ]),
    ]),
    teil("Content-Type: text/html; charset=utf-8\n", "<p>HTML außerhalb</p>".encode("utf-8")),
    teil("Content-Type: text/plain; charset=utf-8\n", "Text außerhalb.".encode("utf-8")),
]))

newsletter = ("<!DOCTYPE html><html><head><meta charset=\"windows-1252\"><title>Angebote</title>"
              "</head><body><h1>Unsere Angebote \x96 nur diese Woche</h1>"
              "<p>\x84Sommerschlussverkauf\x93:"
              " alles 20 % g\xfcnstiger, Preise ab 9,99 \x80.</p></body></html>\n")
schreibe("html-newsletter", teil("""\
From: Shop <newsletter@shop.example>
To: kunde@example.net
Subject: =?windows-1252?Q?Angebote_=96_nur_diese_Woche?=
Date: Tue, 18 Jun 2024 06:00:00 +0000
Message-ID: <newsletter-2024-25@shop.example>
List-Unsubscribe: <https://shop.example/abmelden?id=4711>
MIME-Version: 1.0
Content-Type: text/html; charset=windows-1252
Content-Transfer-Encoding: quoted-printable
""", qp(newsletter.encode("latin-1"))))

# A file name that decodes to line breaks and a delimiter line must not break the message when
# the part is removed and its name goes into a header.
schreibe("dateiname-steuerzeichen", multipart("""\
From: Unbekannt <spam@boese.example>
To: empfaenger@example.org
Subject: Rechnung
Date: Tue, 18 Jun 2024 06:00:00 +0000
Message-ID: <steuer-1@boese.example>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="gefahr"
""", "gefahr", [
    teil("Content-Type: text/plain; charset=utf-8\n", "Siehe Anhang.\n"),
    teil("""\
Content-Type: application/pdf;
 name="=?UTF-8?Q?Rechnung=0D=0A--gefahr=0D=0AContent-Type:_text/html=0D=0A=0D=0A<b>x</b>.pdf?="
Content-Disposition: attachment;
 filename="=?UTF-8?Q?Rechnung=0D=0A--gefahr=0D=0AContent-Type:_text/html=0D=0A=0D=0A<b>x</b>.pdf?="
Content-Transfer-Encoding: base64
""", b64(pdf("Gefahr"))),
    teil("""\
Content-Type: application/pdf
Content-Disposition: attachment; filename*=UTF-8''Angebot%20%22Nord%22%5C2024.pdf
Content-Transfer-Encoding: base64
""", b64(pdf("Angebot Nord"))),
]))

# Two pictures under one content id (a reply that embeds the quoted message's picture again) and
# a content id without angle brackets.
schreibe("cid-doppelt", multipart("""\
From: "Weber, Thomas" <thomas.weber@firma.example>
To: "Schmidt, Anna" <anna.schmidt@firma.example>
Subject: AW: AW: Logo
Date: Tue, 18 Jun 2024 09:00:00 +0000
Message-ID: <doppelt-1@firma.example>
MIME-Version: 1.0
Content-Type: multipart/related; boundary="doppelt"; type="text/html"
""", "doppelt", [
    teil("Content-Type: text/html; charset=utf-8\n",
         '<p>Neu: <img src="cid:logo@firma.example"></p>\n'
         '<p>Ohne Klammern: <img src="cid:ohne-klammern@firma.example"></p>\n'),
    teil("""\
Content-Type: image/png
Content-ID: <logo@firma.example>
Content-Transfer-Encoding: base64
""", b64(PNG)),
    teil("""\
Content-Type: image/gif
Content-ID: <logo@firma.example>
Content-Transfer-Encoding: base64
""", b64(GIF)),
    teil("""\
Content-Type: image/jpeg
Content-ID: ohne-klammern@firma.example
Content-Transfer-Encoding: base64
""", b64(JPEG)),
]))


# Containers nested beyond what the reader follows: from that depth on the rest is one part.
def verschachtelt(ebene):
    if ebene == 70:
        return teil("Content-Type: text/plain; charset=utf-8\n", "Ganz innen.")
    return multipart(f"Content-Type: multipart/mixed; boundary=\"e{ebene}\"\n", f"e{ebene}", [
        verschachtelt(ebene + 1)] + ([teil("""\
Content-Type: application/pdf; name="ebene10.pdf"
Content-Transfer-Encoding: base64
""", b64(pdf("Ebene 10")))] if ebene == 10 else []))


schreibe("tief-70-ebenen", b"""\
From: Max <max@example.org>
To: empfaenger@example.org
Subject: Siebzig Ebenen
Date: Tue, 18 Jun 2024 10:00:00 +0200
Message-ID: <tief70-1@example.org>
MIME-Version: 1.0
""" + verschachtelt(0) + b"\n")

schreibe("zeichensatz-utf-16", teil(f"""\
From: Berichtsdienst <berichte@windows.example>
To: admin@example.org
Subject: {wort("Täglicher Bericht")}
Date: Tue, 18 Jun 2024 05:00:00 +0000
Message-ID: <utf16-1@windows.example>
MIME-Version: 1.0
Content-Type: text/plain; charset="utf-16"
Content-Transfer-Encoding: base64
""", b64("Täglicher Bericht: 3 Fehler, 12 Warnungen.\r\n".encode("utf-16"))))

schreibe("kopf-kodierte-woerter-lose", teil("""\
From: =?x-unbekannt?Q?M=C3=BCller?= <mueller@example.de>
To: =?UTF-8?B?8J+YgCBGcmV1bmRl?= <freunde@example.de>
Subject: Re:=?UTF-8?Q?Gr=C3=BC=C3=9Fe aus K=C3=B6ln?= und =?UTF-8?B?8J+Ygg==?=
 =?utf-8?Q?=E2=80=93_Ende?=
Date: Tue, 18 Jun 2024 10:00:00 +0200
Message-ID: <lose-1@example.de>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
""", "Text.\n"))

# --- Values written by hand -----------------------------------------------------------------------
# For fields where Python cannot be the oracle (tests/mime/vergleich.py lists why), the expected
# values stand in <name>.json, keyed by their path in the reader's result.


def erwartet(name, werte):
    with open(name + ".json", "w", encoding="utf-8") as ziel:
        json.dump(werte, ziel, ensure_ascii=False, indent=1, sort_keys=True)
        ziel.write("\n")


def teil_erwartet(typ, daten):
    return {"typ": typ, "groesse": len(daten), "sha256": hashlib.sha256(daten).hexdigest()}


erwartet("kaputt-ohne-schlussgrenze",
         {"text": "Erster Teil.\r\n\n\nLetzter Teil ohne Schlussgrenze.\r\n"})
erwartet("kaputt-kopf-text-ohne-leerzeile", {"text": ""})
erwartet("kaputt-base64", {"teile.2": teil_erwartet("application/octet-stream", b"Vollstaendig"),
                           "anhaenge.2.groesse": 12})
uu = b"begin 644 uu.bin\r\n" + binascii.b2a_uu(b"Hallo Welt").replace(b"\n", b"\r\n") + b"`\r\nend"
erwartet("kodierung-schreibweisen", {"teile.2": teil_erwartet("application/octet-stream", uu),
                                     "anhaenge.2.groesse": len(uu)})
erwartet("qp-faelle", {"text": (
    "Weiche Umbrüche: Dieser Satz ist sehr lang und wird deshalb von einem weichen "
    "Zeilenumbruch unterbrochen, der verschwinden muss.\r\n"
    "Klein geschrieben: Grüße.\r\n"
    "Kaputte Folgen: =ZZ und =4G und = allein und 100=.\r\n"
    "Blanks nach dem weichen Umbruch: zusammengeschrieben.\r\n"
    "Doppeltes Gleichheitszeichen: =A.\r\n"
    "Ende.\r\n")})
erwartet("kopf-adressen", {"kopf.to": [
    {"name": "Müller, Hans", "adresse": "hans@mueller.example"},
    {"name": "Karl Otto", "adresse": "karl@otto.example"}]})

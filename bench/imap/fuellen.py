"""Fills a fresh mailbox of the test Dovecot for the IMAP benchmark.

    fuellen.py PORT BENUTZER KENNWORT MAILDIR ANZAHL ORDNER

Signs in once so that Dovecot creates the mailbox, creates ORDNER folders "Ordner001" … with five
messages each, then writes ANZAHL generated messages (2–5 KB, a third of them seen, some flagged,
answered or with attachments) straight into INBOX's Maildir/cur and lets Dovecot index them with
one SELECT. Writing files instead of APPENDing takes seconds instead of minutes.
"""
import base64
import imaplib
import os
import random
import sys
import time

port, benutzer, kennwort, maildir = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
anzahl, ordnerzahl = int(sys.argv[5]), int(sys.argv[6])
zufall = random.Random(4711)
namen = ["Anna Schmidt", "Jörg Müller", "Zoë Dubois", "Ola Nordmann", "李 雷", "", "Max Mustermann"]
woerter = "Angebot Rechnung Termin Frage Bericht Einladung Protokoll Entwurf Korrektur Update".split()


def adresse(i):
    name = namen[i % len(namen)]
    mail = "person%d@example.test" % (i % 97)
    if not name:
        return mail
    if name.isascii():
        return '"%s" <%s>' % (name, mail)
    return "=?UTF-8?B?%s?= <%s>" % (base64.b64encode(name.encode()).decode(), mail)


def nachricht(i):
    betreff = " ".join(zufall.choice(woerter) for _ in range(zufall.randint(2, 8)))
    if i % 5 == 0:
        betreff = "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_zu_" + str(i) + "?= " + betreff
    zeit = time.gmtime(1_600_000_000 + i * 3_600)
    kopf = [
        "Return-Path: <%s>" % ("person%d@example.test" % (i % 97)),
        "Received: from mx.example.test by imap.example.test; "
        + time.strftime("%a, %d %b %Y %H:%M:%S +0000", zeit),
        "From: " + adresse(i),
        "To: " + ", ".join(adresse(i + k) for k in range(1, 2 + i % 3)),
    ]
    if i % 4 == 0:
        kopf.append("Cc: " + adresse(i + 7))
    kopf += [
        "Subject: " + betreff,
        "Date: " + time.strftime("%a, %d %b %Y %H:%M:%S +0000", zeit),
        "Message-ID: <%d.%d@example.test>" % (i, zufall.randint(0, 10**9)),
        "MIME-Version: 1.0",
    ]
    text = "\r\n".join(
        " ".join(zufall.choice(woerter).lower() for _ in range(12)) for _ in range(zufall.randint(20, 60))
    )
    if i % 10 == 0:
        kopf.append('Content-Type: multipart/mixed; boundary="g%d"' % i)
        rumpf = (
            "--g%d\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n%s\r\n"
            "--g%d\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "JVBERi0xLjQK\r\n--g%d--\r\n" % (i, text, i, i)
        )
    else:
        kopf.append("Content-Type: text/plain; charset=utf-8")
        rumpf = text + "\r\n"
    return ("\r\n".join(kopf) + "\r\n\r\n" + rumpf).encode()


def flaggen(i):
    f = ""
    if i % 7 == 0:
        f += "F"
    if i % 11 == 0:
        f += "R"
    if i % 3 != 0:
        f += "S"
    return f


imap = imaplib.IMAP4("127.0.0.1", port)
imap.login(benutzer, kennwort)
for n in range(1, ordnerzahl + 1):
    name = "Ordner%03d" % n
    imap.create(name)
    for k in range(5):
        imap.append(name, "(\\Seen)" if k % 2 else None, None, nachricht(n * 10 + k))
imap.logout()

cur = os.path.join(maildir, "cur")
basis = int(time.time())
for i in range(1, anzahl + 1):
    daten = nachricht(i)
    name = "%d.M%dP%d.bench,S=%d:2,%s" % (basis, i, os.getpid(), len(daten), flaggen(i))
    with open(os.path.join(cur, name), "wb") as datei:
        datei.write(daten)
    os.chown(os.path.join(cur, name), 65534, 65534)

imap = imaplib.IMAP4("127.0.0.1", port)
imap.login(benutzer, kennwort)
typ, daten = imap.select("INBOX")
imap.logout()
print("INBOX: %s Nachrichten, %d Ordner" % (daten[0].decode(), ordnerzahl + 6))

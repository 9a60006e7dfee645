"""What a mailbox on the test Dovecot holds, seen through python's imaplib: the tests' oracle.

    imapblick.py PORT BENUTZER KENNWORT  < Schritte (JSON)

Signs in on 127.0.0.1:PORT (plaintext), runs the steps of one JSON list in order on that one
connection and prints one JSON list with a result per step. Folder names are the server's wire
names. A step that the server refuses gives {"fehler": "…"}. Steps:
  {"tat": "liste"}                     LIST "" "*": [{"name", "trenner", "flaggen": […]}, …]
  {"tat": "abos"}                      LSUB "" "*": the names
  {"tat": "anlegen", "name": N}        CREATE
  {"tat": "abonnieren", "name": N}     SUBSCRIBE
  {"tat": "ablegen", "ordner": N, "text": T, "flaggen": "(\\Seen)", "datum": "01-Jan-2020 …"}
                                       APPEND (flags and date optional): the response text
  {"tat": "nachrichten", "ordner": N}  EXAMINE and UID FETCH 1:* of every message:
                                       [{"uid", "flaggen", "datum", "groesse", "text"}, …]
  {"tat": "quota"}                     GETQUOTAROOT INBOX: [[belegt, grenze] in KiB] per STORAGE
  {"tat": "faehigkeiten"}              the capability words
"""
import imaplib
import json
import re
import sys

imaplib._MAXLINE = 10_000_000


def quotiert(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


# One IMAP string at the start of `rest` (quoted, atom or NIL); the value and what follows.
def zeichenkette(rest):
    rest = rest.lstrip(" ")
    if rest.startswith('"'):
        wert = ""
        i = 1
        while rest[i] != '"':
            if rest[i] == "\\":
                i += 1
            wert += rest[i]
            i += 1
        return wert, rest[i + 1 :]
    wort, _, danach = rest.partition(" ")
    return (None if wort.upper() == "NIL" else wort), danach


def listenzeilen(daten):
    ergebnis = []
    for eintrag in daten:
        if eintrag is None:
            continue
        if isinstance(eintrag, tuple):
            # The name came as a literal: the line ends with its announcement.
            kopf = eintrag[0].decode("utf-8", "surrogateescape")
            kopf = re.sub(r"\{\d+\}$", "", kopf)
            name = eintrag[1].decode("utf-8", "surrogateescape")
        else:
            kopf = eintrag.decode("utf-8", "surrogateescape")
            name = None
        flaggen, _, rest = kopf[1:].partition(")")
        trenner, rest = zeichenkette(rest)
        if name is None:
            name, _ = zeichenkette(rest)
        ergebnis.append({"name": name, "trenner": trenner, "flaggen": flaggen.split()})
    return ergebnis


def nachrichten(imap, ordner):
    typ, daten = imap.select(quotiert(ordner), readonly=True)
    if typ != "OK":
        return {"fehler": daten[0].decode()}
    typ, daten = imap.uid("FETCH", "1:*", "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])")
    ergebnis = []
    for eintrag in daten:
        if not isinstance(eintrag, tuple):
            continue
        kopf = eintrag[0].decode()
        ergebnis.append(
            {
                "uid": int(re.search(r"UID (\d+)", kopf).group(1)),
                "flaggen": re.search(r"FLAGS \(([^)]*)\)", kopf).group(1).split(),
                "datum": re.search(r'INTERNALDATE "([^"]*)"', kopf).group(1),
                "groesse": int(re.search(r"RFC822\.SIZE (\d+)", kopf).group(1)),
                "text": eintrag[1].decode("utf-8", "replace"),
            }
        )
    ergebnis.sort(key=lambda n: n["uid"])
    return ergebnis


def schritt(imap, s):
    tat = s["tat"]
    if tat == "liste":
        typ, daten = imap.list('""', '"*"')
        return listenzeilen(daten)
    if tat == "abos":
        typ, daten = imap.lsub('""', '"*"')
        return [e["name"] for e in listenzeilen(daten)]
    if tat == "anlegen":
        typ, daten = imap.create(quotiert(s["name"]))
    elif tat == "abonnieren":
        typ, daten = imap.subscribe(quotiert(s["name"]))
    elif tat == "ablegen":
        datum = s.get("datum")
        typ, daten = imap.append(
            quotiert(s["ordner"]),
            s.get("flaggen") or None,
            '"' + datum + '"' if datum else None,
            s["text"].encode(),
        )
    elif tat == "nachrichten":
        return nachrichten(imap, s["ordner"])
    elif tat == "quota":
        typ, daten = imap.getquotaroot("INBOX")
        werte = []
        for zeile in daten[1]:
            for belegt, grenze in re.findall(rb"STORAGE (\d+) (\d+)", zeile or b""):
                werte.append([int(belegt), int(grenze)])
        return werte
    elif tat == "faehigkeiten":
        return list(imap.capabilities)
    else:
        raise SystemExit("unbekannte Tat " + tat)
    text = b" ".join(d for d in daten if isinstance(d, bytes)).decode("utf-8", "replace")
    return {"fehler": text} if typ != "OK" else text


def main():
    port, benutzer, kennwort = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    schritte = json.load(sys.stdin)
    imap = imaplib.IMAP4("127.0.0.1", port)
    imap.login(benutzer, kennwort)
    ergebnisse = []
    for s in schritte:
        try:
            ergebnisse.append(schritt(imap, s))
        except imaplib.IMAP4.error as fehler:
            ergebnisse.append({"fehler": str(fehler)})
    imap.logout()
    print(json.dumps(ergebnisse))


main()

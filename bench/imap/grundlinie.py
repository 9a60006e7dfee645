"""The baseline of the IMAP benchmark: python's imaplib fetching what Imap fetches, once.

    grundlinie.py PORT BENUTZER KENNWORT CHUNK

Prints one JSON object with seconds (sign-in excluded) for
  flaggen  UID FETCH 1:* (UID FLAGS) over INBOX
  koepfe   the header items of every UID of INBOX, CHUNK UIDs per UID FETCH (koepfeCpu: the
           processor time of this process meanwhile)
  ordner   LIST "" "*", then one STATUS per selectable folder, each answer awaited (the second
           time in the session: the first look at every folder costs Dovecot more)
and the number of FETCH responses and folders seen, so that both sides are known to do the same.
"""
import imaplib
import json
import sys
import time

imaplib._MAXLINE = 100_000_000
port, benutzer, kennwort, chunk = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
kopffelder = (
    "(UID FLAGS RFC822.SIZE INTERNALDATE "
    "BODY.PEEK[HEADER.FIELDS (FROM TO CC REPLY-TO SUBJECT DATE MESSAGE-ID CONTENT-TYPE)])"
)

imap = imaplib.IMAP4("127.0.0.1", port)
imap.login(benutzer, kennwort)
typ, daten = imap.select("INBOX")
anzahl = int(daten[0])
ergebnis = {}

start = time.perf_counter()
typ, daten = imap.uid("FETCH", "1:*", "(UID FLAGS)")
ergebnis["flaggen"] = time.perf_counter() - start
ergebnis["flaggenZeilen"] = len(daten)

start = time.perf_counter()
cpu = time.process_time()
zeilen = 0
for erste in range(1, anzahl + 1, chunk):
    typ, daten = imap.uid("FETCH", "%d:%d" % (erste, min(erste + chunk - 1, anzahl)), kopffelder)
    zeilen += sum(1 for d in daten if isinstance(d, tuple))
ergebnis["koepfe"] = time.perf_counter() - start
ergebnis["koepfeCpu"] = time.process_time() - cpu
ergebnis["kopfZeilen"] = zeilen



def ordner():
    typ, liste = imap.list('""', '"*"')
    anzahl = 0
    for zeile in liste:
        flaggen, _, name = zeile.decode().partition(') "." ')
        if "\\Noselect" in flaggen:
            continue
        imap.status(name if name.startswith('"') else '"%s"' % name, "(MESSAGES UNSEEN UIDVALIDITY)")
        anzahl += 1
    return anzahl


ordner()  # the session's first look at every folder costs more; not measured
start = time.perf_counter()
ergebnis["ordnerZahl"] = ordner()
ergebnis["ordner"] = time.perf_counter() - start

imap.logout()
print(json.dumps(ergebnis))

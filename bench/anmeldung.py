#!/usr/bin/python3
"""Cost of signing in and of a signed-in request's session check, against the bare frame.

Talks to a running `nevlo-mail serve` (address as the first argument, process id as the second)
over keep-alive connections on loopback. Prints per-request latencies (median, p90) and the
server's peak memory while ten sign-ins run at once.
"""
import http.client
import json
import statistics
import sys
import threading
import time

adresse, pid = sys.argv[1], int(sys.argv[2])
host, port = adresse.rsplit(":", 1)


def verbindung():
    return http.client.HTTPConnection(host, int(port), timeout=60)


def sende(conn, eingabe, cookie=None):
    kopf = {"X-Nevlo-Mail": "1", "Content-Type": "application/json"}
    if cookie:
        kopf["Cookie"] = cookie
    conn.request("POST", "/api/", json.dumps(eingabe), kopf)
    antwort = conn.getresponse()
    koerper = antwort.read()
    return antwort.status, antwort.getheader("Set-Cookie"), koerper


def miss(name, anzahl, eingabe, cookie=None, erwartet=None):
    conn = verbindung()
    zeiten = []
    for _ in range(anzahl):
        beginn = time.perf_counter()
        status, _, koerper = sende(conn, eingabe, cookie)
        zeiten.append((time.perf_counter() - beginn) * 1000)
        if erwartet and status != erwartet:
            sys.exit(f"{name}: Status {status} statt {erwartet}: {koerper[:200]}")
    zeiten.sort()
    median = statistics.median(zeiten)
    p90 = zeiten[int(len(zeiten) * 0.9) - 1]
    print(f"  {name:<38} {anzahl:>5}  Median {median:9.3f} ms  p90 {p90:9.3f} ms")
    return median


def speicher(feld):
    with open(f"/proc/{pid}/status") as datei:
        for zeile in datei:
            if zeile.startswith(feld):
                return int(zeile.split()[1]) / 1024
    return 0.0


conn = verbindung()
name = f"bench{int(time.time())}"
status, gesetzt, koerper = sende(conn, {"aktion": "registrieren", "name": name, "kennwort": "kennwort1"})
if status != 200:
    sys.exit(f"registrieren: {status} {koerper[:200]}")
cookie = gesetzt.split(";")[0]

print("Kosten je Anfrage (eine Keep-Alive-Verbindung, nacheinander)")
rahmen = miss("Rahmen allein (ohne Sitzung, 401)", 2000, {"aktion": "nichts"}, erwartet=401)
sitzung = miss("Sitzungsprüfung (angemeldet, 400)", 2000, {"aktion": "nichts"}, cookie, 400)
anmelden = miss("anmelden (bcrypt + Argon2id)", 20,
                {"aktion": "anmelden", "name": name, "kennwort": "kennwort1"}, erwartet=200)
print(f"  Sitzungsprüfung / Rahmen      {sitzung / rahmen:8.2f}")
print(f"  anmelden / Rahmen             {anmelden / rahmen:8.0f}")

# Peak memory: reset the high-water mark, then ten sign-ins at once.
with open(f"/proc/{pid}/clear_refs", "w") as datei:
    datei.write("5")
vorher = speicher("VmRSS")
fehler = []


def anmelden_parallel():
    status, _, _ = sende(verbindung(), {"aktion": "anmelden", "name": name, "kennwort": "kennwort1"})
    if status != 200:
        fehler.append(status)


beginn = time.perf_counter()
faeden = [threading.Thread(target=anmelden_parallel) for _ in range(10)]
for faden in faeden:
    faden.start()
for faden in faeden:
    faden.join()
dauer = time.perf_counter() - beginn
if fehler:
    sys.exit(f"parallele Anmeldungen: {fehler}")
print("Zehn Anmeldungen gleichzeitig")
print(f"  Dauer {dauer:.2f} s; RSS vorher {vorher:.1f} MiB, Spitze {speicher('VmHWM'):.1f} MiB "
      f"(ohne Grenze wären es etwa {vorher + 10 * 64:.0f} MiB)")

"""A scripted IMAP server on 127.0.0.1 for what a real server does not do on demand.

    skriptserver.py [ZERTIFIKAT SCHLUESSEL]  < Skript (JSON)

Prints the port it listens on as its first line, then serves every connection in a thread until
it is killed. Certificate and key are needed only for scripts that start TLS.

The script:
  {"gruss": "* OK bereit",          the first line of every connection (CRLF added)
   "literale": true,                false: a literal announcement "{n}" is answered with
                                    "<tag> NO" instead of "+", and the command ends there
   "regeln": [{"wenn": REGEX, "dann": [TEILE], "mal": N}, …]}

Every command is read whole, literals included (each synchronising one gets "+ weiter"); its tag
must be "G" with the number of commands of this connection so far, zero-padded to four digits,
otherwise the answer is "<tag> BAD". With the right tag, the first rule whose REGEX matches the
command after its tag (re.search), and that has not been used N times yet, answers with its parts
in order; without such a rule the answer is "<tag> OK". A part is
  "text"              sent with CRLF added
  {"roh": "text"}     sent as it is
  {"schlafe": s}      waits s seconds
  {"schliessen": 1}   closes the connection
  {"tls": 1}          runs the TLS handshake as the server on the connection
In texts, "{tag}" stands for the command's tag and "{nummer}" for its number.

When a connection ends, every command it received is printed as a JSON line {"befehl": "…"}
(literals inline, without the tag; a refused literal ends it), a wrong tag as {"fehler": "…"},
and then {"ende": 1}. Everything of one answer goes out in one write.
"""
import ctypes
import json
import re
import socket
import ssl
import sys
import threading
import time

# Ends with the test that started it, even when that test dies of a signal.
PR_SET_PDEATHSIG = 1
ctypes.CDLL("libc.so.6").prctl(PR_SET_PDEATHSIG, 9)

skript = json.load(sys.stdin)
zertifikat = sys.argv[1:3]
regeln = [dict(regel, muster=re.compile(regel["wenn"], re.S)) for regel in skript.get("regeln", [])]
sperre = threading.Lock()
ausgabesperre = threading.Lock()


# The report of one connection goes out when it ends: printing while it runs could fill the pipe
# of a test that reads only afterwards, and stall the server.
def melde(eintraege):
    with ausgabesperre:
        for eintrag in eintraege:
            print(json.dumps(eintrag))
        sys.stdout.flush()


class Ende(Exception):
    pass


class Sitzung:
    def __init__(self, verbindung):
        self.verbindung = verbindung
        verbindung.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.puffer = b""
        self.ausgang = b""

    def lies_zeile(self):
        while b"\n" not in self.puffer:
            stueck = self.verbindung.recv(65536)
            if not stueck:
                raise Ende()
            self.puffer += stueck
        zeile, _, self.puffer = self.puffer.partition(b"\n")
        return zeile + b"\n"

    def lies_bytes(self, anzahl):
        while len(self.puffer) < anzahl:
            stueck = self.verbindung.recv(65536)
            if not stueck:
                raise Ende()
            self.puffer += stueck
        daten, self.puffer = self.puffer[:anzahl], self.puffer[anzahl:]
        return daten

    def sende(self, text):
        self.ausgang += text.encode("utf-8", "surrogateescape")

    # Everything of one answer leaves in one write, as a server would send it.
    def leere(self):
        if self.ausgang:
            self.verbindung.sendall(self.ausgang)
            self.ausgang = b""

    def tls(self):
        kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        kontext.load_cert_chain(zertifikat[0], zertifikat[1])
        # Whatever the client sent before the handshake would be lost with the plaintext buffer.
        assert not self.puffer
        self.verbindung = kontext.wrap_socket(self.verbindung, server_side=True)

    # One command with its literals, and whether a literal of it was refused (already answered).
    def lies_befehl(self):
        befehl = b""
        while True:
            zeile = self.lies_zeile()
            befehl += zeile
            ansage = re.search(rb"\{(\d+)(\+?)\}\r?\n$", zeile)
            if not ansage:
                return befehl.rstrip(b"\r\n"), False
            if not ansage.group(2):
                if not skript.get("literale", True):
                    tag = befehl.split(b" ", 1)[0].decode("utf-8", "surrogateescape")
                    self.sende(tag + " NO keine Literale\r\n")
                    self.leere()
                    return befehl.rstrip(b"\r\n"), True
                self.sende("+ weiter\r\n")
                self.leere()
            befehl += self.lies_bytes(int(ansage.group(1)))

    def fuehre_aus(self, teile, tag, nummer):
        for teil in teile:
            if isinstance(teil, str):
                self.sende(ersetze(teil, tag, nummer) + "\r\n")
            elif "roh" in teil:
                self.sende(ersetze(teil["roh"], tag, nummer))
            elif "schlafe" in teil:
                self.leere()
                time.sleep(teil["schlafe"])
            elif "schliessen" in teil:
                self.leere()
                raise Ende()
            elif "tls" in teil:
                self.leere()
                self.tls()
        self.leere()


def ersetze(text, tag, nummer):
    return text.replace("{tag}", tag).replace("{nummer}", str(nummer))


def regel_fuer(befehl):
    with sperre:
        for regel in regeln:
            if "mal" in regel and regel["mal"] <= 0:
                continue
            if regel["muster"].search(befehl):
                if "mal" in regel:
                    regel["mal"] -= 1
                return regel
    return None


def bediene(verbindung):
    sitzung = Sitzung(verbindung)
    protokoll = []
    zaehler = 0
    try:
        sitzung.sende(skript.get("gruss", "* OK bereit") + "\r\n")
        sitzung.leere()
        while True:
            roh, abgelehnt = sitzung.lies_befehl()
            zaehler += 1
            protokoll.append({"befehl": roh.partition(b" ")[2].decode("utf-8", "replace")})
            if abgelehnt:
                continue
            tag, _, befehl = roh.decode("utf-8", "surrogateescape").partition(" ")
            if tag != "G%04d" % zaehler:
                protokoll.append({"fehler": "Tag %s statt G%04d" % (tag, zaehler)})
                sitzung.sende(tag + " BAD falsches Tag\r\n")
                sitzung.leere()
                continue
            regel = regel_fuer(befehl)
            if regel is None:
                sitzung.sende(tag + " OK\r\n")
                sitzung.leere()
            else:
                sitzung.fuehre_aus(regel["dann"], tag, zaehler)
    except (Ende, OSError, ssl.SSLError):
        pass
    finally:
        try:
            sitzung.verbindung.close()
        except OSError:
            pass
        melde(protokoll + [{"ende": 1}])


server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    verbindung, _ = server.accept()
    threading.Thread(target=bediene, args=(verbindung,), daemon=True).start()

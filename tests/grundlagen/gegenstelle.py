"""A scripted server on 127.0.0.1 for the faults a real mail server does not produce on demand.

    gegenstelle.py MODUS [ZERTIFIKAT SCHLUESSEL] [TEXT]

Prints the port it listens on as its first line, then serves every connection in a thread until
it is killed. Modes:
  abbruch TEXT            sends TEXT, then closes
  zu                      resets the connection once the first byte has come
  tls Z S                 TLS from the first byte with certificate Z and key S, greets, echoes lines
  tlsabbruch Z S TEXT     TLS, sends TEXT, closes without the TLS close notice
  tlszu Z S               TLS handshake, then resets once the first byte has come
  einschleusen Z S        plaintext greeting; answers the first line with "a OK Begin TLS" and, in
                          the same packet, an injected "* EINGESCHLEUST" line; then TLS and
                          "* OK geschuetzt"
"""
import ctypes
import socket
import ssl
import struct
import sys
import threading

# Ends with the test that started it, even when that test dies of a signal.
PR_SET_PDEATHSIG = 1
ctypes.CDLL("libc.so.6").prctl(PR_SET_PDEATHSIG, 9)

modus = sys.argv[1]
argumente = sys.argv[2:]


def tls_kontext():
    kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    kontext.load_cert_chain(argumente[0], argumente[1])
    return kontext


def zuruecksetzen(verbindung):
    verbindung.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    verbindung.close()


def lies_zeile(verbindung):
    zeile = b""
    while not zeile.endswith(b"\n"):
        stueck = verbindung.recv(1)
        if not stueck:
            break
        zeile += stueck
    return zeile


def bediene(verbindung):
    try:
        if modus == "abbruch":
            verbindung.sendall(argumente[0].encode())
            verbindung.close()
        elif modus == "zu":
            verbindung.recv(1)
            zuruecksetzen(verbindung)
        elif modus == "tls":
            geschuetzt = tls_kontext().wrap_socket(verbindung, server_side=True)
            geschuetzt.sendall(b"* OK bereit\r\n")
            while True:
                zeile = lies_zeile(geschuetzt)
                if not zeile:
                    break
                geschuetzt.sendall(zeile)
            geschuetzt.close()
        elif modus == "tlsabbruch":
            geschuetzt = tls_kontext().wrap_socket(verbindung, server_side=True)
            geschuetzt.sendall(argumente[2].encode())
            geschuetzt.close()
        elif modus == "tlszu":
            geschuetzt = tls_kontext().wrap_socket(verbindung, server_side=True)
            geschuetzt.recv(1)
            zuruecksetzen(geschuetzt)
        elif modus == "einschleusen":
            verbindung.sendall(b"* OK bereit\r\n")
            lies_zeile(verbindung)
            verbindung.sendall(b"a OK Begin TLS\r\n* EINGESCHLEUST\r\n")
            geschuetzt = tls_kontext().wrap_socket(verbindung, server_side=True)
            geschuetzt.sendall(b"* OK geschuetzt\r\n")
            lies_zeile(geschuetzt)
            geschuetzt.close()
    except (OSError, ssl.SSLError):
        # The client refused the handshake or went away: that is what several tests want.
        verbindung.close()


server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    verbindung, _ = server.accept()
    threading.Thread(target=bediene, args=(verbindung,), daemon=True).start()

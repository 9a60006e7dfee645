#!/bin/bash
# Dovecot 2.3 as the IMAP server of the tests, with TLS certificates from a test CA made here.
#   dovecot.sh start BASIS   writes exports to BASIS/dovecot.env
#   dovecot.sh stop BASIS
#
# Two Dovecot instances share one user file and one mail storage:
#   voll   every capability, quota; listens on 127.0.0.1, .2 and .3, plaintext with STARTTLS on
#          one port and TLS from the first byte on another. The certificate depends on the address
#          connected to: 127.0.0.1 shows one for "localhost" and 127.0.0.1 from the test CA, .2 one
#          from the test CA for another name, .3 a self-signed one.
#   knapp  the same mailboxes without MOVE, UIDPLUS, QUOTA and STATUS=SIZE (plaintext + STARTTLS).
#
# Exports (BASIS/dovecot.env, gathered into BASIS/umgebung.sh):
#   NEVLO_TEST_IMAP_HOST           127.0.0.1
#   NEVLO_TEST_IMAP_NAME           localhost (the name in the certificate; resolves to the host)
#   NEVLO_TEST_IMAP_PORT           plaintext, STARTTLS offered, plaintext login allowed
#   NEVLO_TEST_IMAP_SSL_PORT       TLS from the first byte
#   NEVLO_TEST_IMAP_KNAPP_PORT     the reduced instance (plaintext, STARTTLS offered)
#   NEVLO_TEST_IMAP_FALSCH_HOST    127.0.0.2: same ports, certificate of the test CA for another name
#   NEVLO_TEST_IMAP_SELBST_HOST    127.0.0.3: same ports, self-signed certificate
#   NEVLO_TEST_IMAP_CA             the test CA's certificate (PEM); give it to the program as
#                                  NEVLO_MAIL_ZUSATZ_CA so the server certificates verify
#   NEVLO_TEST_TLS_ORDNER          ca.pem, and <name>.pem with <name>.key for localhost, falsch, selbst
#   NEVLO_TEST_IMAP_BENUTZER, NEVLO_TEST_IMAP_KENNWORT     alice@example.test
#   NEVLO_TEST_IMAP_BENUTZER2, NEVLO_TEST_IMAP_KENNWORT2   bob@example.test
#   NEVLO_TEST_IMAP_BENUTZERDATEI  the user file. A test that needs an empty mailbox appends a line
#                                  "<name>@example.test:{PLAIN}<password>" with a name no other test
#                                  uses; Dovecot re-reads the file on the next login and creates
#                                  the mailbox then. "...::::::userdb_quota_rule=*:storage=<n>K"
#                                  at the end of the line sets that user's own quota.
#   NEVLO_TEST_IMAP_MAILORDNER     mail storage: <domain>/<name>/Maildir per user
#   NEVLO_TEST_IMAP_QUOTA_KB       every user's storage quota in KiB, unless the line sets one
#
# Every mailbox has Drafts, Sent, Trash, Junk and Archive with their special-use flags, subscribed.
set -euo pipefail
hier=$(cd "$(dirname "$0")" && pwd)
. "$hier/gemeinsam.sh"

befehl=${1:?start oder stop}
basis=${2:?Basisordner}
d=$basis/dovecot

if [ "$befehl" = stop ]; then
  stoppe_pid_datei "$d/knapp/run/master.pid"
  stoppe_pid_datei "$d/voll/run/master.pid"
  exit 0
fi

rm -rf "$d"
mkdir -p "$d/tls" "$d/mail" "$d/voll/run" "$d/knapp/run"
chmod 755 "$basis" "$d"
chown nobody:nogroup "$d/mail"

# ---- test CA and server certificates (P-256: quick to make)
t=$d/tls
neuer_schluessel() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
neuer_schluessel "$t/ca.key"
openssl req -x509 -new -key "$t/ca.key" -out "$t/ca.pem" -days 3650 -subj "/CN=Nevlo Mail Test-CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
# Signed by the test CA: $1 name, $2 subjectAltName.
vom_ca() {
  neuer_schluessel "$t/$1.key"
  openssl req -new -key "$t/$1.key" -subj "/CN=$1" -out "$t/$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$2" > "$t/$1.ext"
  openssl x509 -req -in "$t/$1.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial -days 3650 \
    -extfile "$t/$1.ext" -out "$t/$1.pem" 2>/dev/null
}
vom_ca localhost "DNS:localhost,IP:127.0.0.1"
vom_ca falsch "DNS:anderer.example,IP:192.0.2.1"
neuer_schluessel "$t/selbst.key"
openssl req -x509 -new -key "$t/selbst.key" -out "$t/selbst.pem" -days 3650 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.3" 2>/dev/null
chmod 644 "$t"/*

# ---- users: passwords in the clear, it is a test server
benutzer=$d/benutzer
kennwort1=alice-kennwort-1
kennwort2=bob-kennwort-2
printf 'alice@example.test:{PLAIN}%s\nbob@example.test:{PLAIN}%s\n' "$kennwort1" "$kennwort2" > "$benutzer"
chmod 644 "$benutzer"
quota_kb=102400

# ---- configuration shared by both instances; $1 instance name
gemeinsame_konfiguration() {
  cat <<CONF
base_dir = $d/$1/run
state_dir = $d/$1/run/state
instance_name = nevlo-test-$1
protocols = imap
log_path = $d/$1/dovecot.log
ssl = yes
ssl_cert = <$t/localhost.pem
ssl_key = <$t/localhost.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
mail_location = maildir:$d/mail/%d/%n/Maildir
first_valid_uid = 1
mail_uid = nobody
mail_gid = nogroup
passdb {
  driver = passwd-file
  args = username_format=%u $benutzer
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$d/mail/%d/%n
}
namespace inbox {
  inbox = yes
  mailbox Drafts {
    special_use = \\Drafts
    auto = subscribe
  }
  mailbox Sent {
    special_use = \\Sent
    auto = subscribe
  }
  mailbox Trash {
    special_use = \\Trash
    auto = subscribe
  }
  mailbox Junk {
    special_use = \\Junk
    auto = subscribe
  }
  mailbox Archive {
    special_use = \\Archive
    auto = subscribe
  }
}
mail_plugins = quota
plugin {
  quota = count:Benutzer
  quota_rule = *:storage=${quota_kb}K
  quota_vsizes = yes
}
CONF
}

port=$(freier_port)
ssl_port=$(freier_port)
knapp_port=$(freier_port)

{
  gemeinsame_konfiguration voll
  cat <<CONF
listen = 127.0.0.1, 127.0.0.2, 127.0.0.3
local 127.0.0.2 {
  ssl_cert = <$t/falsch.pem
  ssl_key = <$t/falsch.key
}
local 127.0.0.3 {
  ssl_cert = <$t/selbst.pem
  ssl_key = <$t/selbst.key
}
protocol imap {
  mail_plugins = \$mail_plugins imap_quota
}
service imap-login {
  inet_listener imap {
    port = $port
  }
  inet_listener imaps {
    port = $ssl_port
    ssl = yes
  }
}
CONF
} > "$d/voll/dovecot.conf"

# Starts one instance and waits for its port; shows its log when it does not come up.
starte() {
  dovecot -c "$d/$1/dovecot.conf"
  if ! warte_auf_port "$2"; then
    echo "Dovecot ($1) startet nicht auf Port $2:" >&2
    cat "$d/$1/dovecot.log" >&2 || true
    exit 1
  fi
}
starte voll "$port"

# The reduced instance advertises what the full one does after login, minus four words. QUOTA
# comes from the imap_quota plugin, which it does not load.
faehigkeiten=$(/usr/bin/python3 - "$port" alice@example.test "$kennwort1" <<'PY'
import imaplib, sys
m = imaplib.IMAP4("127.0.0.1", int(sys.argv[1]))
m.login(sys.argv[2], sys.argv[3])
typ, daten = m.capability()
m.logout()
weg = {"MOVE", "UIDPLUS", "QUOTA", "STATUS=SIZE"}
print(" ".join(w for w in daten[0].decode().split() if w.upper() not in weg))
PY
)
{
  gemeinsame_konfiguration knapp
  cat <<CONF
listen = 127.0.0.1
imap_capability = $faehigkeiten
service imap-login {
  inet_listener imap {
    port = $knapp_port
  }
  inet_listener imaps {
    port = 0
  }
}
CONF
} > "$d/knapp/dovecot.conf"
starte knapp "$knapp_port"

cat > "$basis/dovecot.env" <<ENV
export NEVLO_TEST_IMAP_HOST=127.0.0.1
export NEVLO_TEST_IMAP_NAME=localhost
export NEVLO_TEST_IMAP_PORT=$port
export NEVLO_TEST_IMAP_SSL_PORT=$ssl_port
export NEVLO_TEST_IMAP_KNAPP_PORT=$knapp_port
export NEVLO_TEST_IMAP_FALSCH_HOST=127.0.0.2
export NEVLO_TEST_IMAP_SELBST_HOST=127.0.0.3
export NEVLO_TEST_IMAP_CA=$t/ca.pem
export NEVLO_TEST_TLS_ORDNER=$t
export NEVLO_TEST_IMAP_BENUTZER=alice@example.test
export NEVLO_TEST_IMAP_KENNWORT=$kennwort1
export NEVLO_TEST_IMAP_BENUTZER2=bob@example.test
export NEVLO_TEST_IMAP_KENNWORT2=$kennwort2
export NEVLO_TEST_IMAP_BENUTZERDATEI=$benutzer
export NEVLO_TEST_IMAP_MAILORDNER=$d/mail
export NEVLO_TEST_IMAP_QUOTA_KB=$quota_kb
ENV
echo "Dovecot läuft auf 127.0.0.1:$port (STARTTLS), :$ssl_port (TLS), :$knapp_port (knapp)"

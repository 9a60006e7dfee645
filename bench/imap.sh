#!/bin/bash
# The IMAP client against a bare imaplib client on the same Dovecot in the same run:
#   bash bench/imap.sh [BUILDORDNER]   (as root; default build/release)
# Starts the test Dovecot (tests/dienste/dovecot.sh) in a temporary folder, fills a mailbox with
# 10,000 messages and 100 folders, runs imap-bench and stops everything again.
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$wurzel/build/release}
"$wurzel/werkzeuge/bauen.sh" release "$build" > /dev/null
ninja -C "$build" imap-bench > /dev/null

basis=$(mktemp -d /tmp/nevlo-bench-imap-XXXXXX)
aufraeumen() {
  "$wurzel/tests/dienste/dovecot.sh" stop "$basis" || true
  rm -rf "$basis"
}
trap aufraeumen EXIT
"$wurzel/tests/dienste/dovecot.sh" start "$basis" > /dev/null
# shellcheck disable=SC1091
. "$basis/dovecot.env"

benutzer=bench@example.test
kennwort=bench-kennwort
echo "$benutzer:{PLAIN}$kennwort" >> "$NEVLO_TEST_IMAP_BENUTZERDATEI"
# Dovecot looks at the user file at most once per second.
sleep 1.1
/usr/bin/python3 "$wurzel/bench/imap/fuellen.py" "$NEVLO_TEST_IMAP_PORT" "$benutzer" "$kennwort" \
  "$NEVLO_TEST_IMAP_MAILORDNER/example.test/bench/Maildir" 10000 100
"$build/bench/imap-bench" "$NEVLO_TEST_IMAP_PORT" "$benutzer" "$kennwort" \
  "$wurzel/bench/imap/grundlinie.py" "${NEVLO_BENCH_RUNDEN:-7}"

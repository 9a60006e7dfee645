#!/bin/bash
# Benchmark of sign-in and session check: builds the optimised program, starts the built-in
# server on a free loopback port with a temporary data folder, runs bench/anmeldung.py, stops.
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/.." && pwd)
"$wurzel/werkzeuge/bauen.sh" release > /dev/null
basis=$(mktemp -d /tmp/nevlo-bench-XXXXXX)
server=""
aufraeumen() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$basis"
}
trap aufraeumen EXIT
cp -a "$wurzel/build/release/web" "$basis/web"
printf '{"datenordner": "%s"}\n' "$basis/daten" > "$basis/web/config.json"
"$wurzel/build/release/server/nevlo-mail" serve --web "$basis/web" --listen 127.0.0.1:0 \
  > "$basis/server.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "läuft auf" "$basis/server.log" && break; sleep 0.05; done
adresse=$(grep -o '127.0.0.1:[0-9]*' "$basis/server.log" | head -1)
[ -n "$adresse" ] || { cat "$basis/server.log" >&2; exit 1; }
/usr/bin/python3 "$wurzel/bench/anmeldung.py" "$adresse" "$server"

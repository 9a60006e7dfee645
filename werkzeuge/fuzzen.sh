#!/bin/bash
# Explores one fuzz target for a while: werkzeuge/fuzzen.sh ZIEL [SEKUNDEN]
# The working corpus grows in build/fuzz/korpus/ZIEL, findings land in build/fuzz/funde/. An input
# that found a fault belongs in tests/fuzz/korpus/ZIEL/, where the test command replays it.
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/.." && pwd)
ziel=${1:?Ziel, z.B. anfrage}
sekunden=${2:-600}
"$wurzel/werkzeuge/bauen.sh" fuzz > /dev/null
korpus=$wurzel/build/fuzz/korpus/$ziel
mkdir -p "$korpus" "$wurzel/build/fuzz/funde"
cp -n "$wurzel/tests/fuzz/korpus/$ziel"/* "$korpus"/ 2>/dev/null || true
exec "$wurzel/build/fuzz/tests/fuzz/$ziel" -max_total_time="$sekunden" -max_len=65536 \
  -artifact_prefix="$wurzel/build/fuzz/funde/$ziel-" "$korpus" "$wurzel/tests/fuzz/korpus/$ziel"

#!/bin/bash
# Runs every test: installs what is missing, builds with the sanitizers, starts the real servers
# the tests talk to (tests/dienste/), runs CTest and stops the servers again. Exits non-zero on any
# failure.
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/.." && pwd)
build=$wurzel/build/test

"$wurzel/werkzeuge/pakete-installieren.sh"
"$wurzel/werkzeuge/bauen.sh" test "$build"
# The fuzz targets replay their stored corpus, so every input that once found a fault stays tested.
"$wurzel/werkzeuge/bauen.sh" fuzz "$wurzel/build/fuzz"
(cd "$wurzel/build/fuzz" && ctest --output-on-failure)

basis=$(mktemp -d /tmp/nevlo-dienste-XXXXXX)
aufraeumen() {
  "$wurzel/tests/dienste/dienste.sh" stop "$basis" || true
  rm -rf "$basis"
}
trap aufraeumen EXIT
"$wurzel/tests/dienste/dienste.sh" start "$basis" "$build"
# shellcheck disable=SC1091
. "$basis/umgebung.sh"

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900

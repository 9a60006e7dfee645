#!/bin/bash
# Throughput of the MIME reader against GMime 3 in the same run: bash bench/mime.sh
# Loads: the test corpus (tests/faelle/mime, each file repeated), one 25 MB message with 220
# parts, and a digest of 5,000 small parts. Needs libgmime-3.0-dev (werkzeuge/pakete-installieren.sh).
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/.." && pwd)
"$wurzel/werkzeuge/bauen.sh" release > /dev/null
ninja -C "$wurzel/build/release" mime-bench > /dev/null
exec "$wurzel/build/release/bench/mime-bench" "$wurzel/tests/faelle/mime"

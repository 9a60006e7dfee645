#!/bin/bash
# Installs what is missing, builds the program and starts the built-in server on
# http://127.0.0.1:8080 with the web client from app/ and the data folder app/daten.
# Further arguments go to "nevlo-mail serve" (for example --listen 127.0.0.1:9000).
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/.." && pwd)
"$wurzel/werkzeuge/pakete-installieren.sh"
"$wurzel/werkzeuge/bauen.sh" release
exec "$wurzel/build/release/server/nevlo-mail" serve --web "$wurzel/app" "$@"

#!/bin/bash
# The one place that starts and stops the real servers the tests use, each on a free loopback
# port with its own configuration under BASIS. `start` writes BASIS/umgebung.sh with the exports
# the tests read; `stop` ends everything that `start` began.
#   dienste.sh start BASIS BUILDORDNER
#   dienste.sh stop BASIS
set -euo pipefail
hier=$(cd "$(dirname "$0")" && pwd)
befehl=${1:?start oder stop}
basis=${2:?Basisordner}

case "$befehl" in
  start)
    build=${3:?Buildordner}
    mkdir -p "$basis"
    # Tests move the servers' clock by writing an offset in seconds into this file.
    export NEVLO_MAIL_UHR_DATEI=$basis/uhr
    echo 0 > "$NEVLO_MAIL_UHR_DATEI"
    chmod 644 "$NEVLO_MAIL_UHR_DATEI"
    echo "export NEVLO_TEST_UHR_DATEI=$NEVLO_MAIL_UHR_DATEI" > "$basis/uhr.env"
    "$hier/apache.sh" start "$basis" "$build/web" "$build/tests/nevlo-mail-test"
    "$hier/dovecot.sh" start "$basis"
    cat "$basis"/*.env > "$basis/umgebung.sh"
    ;;
  stop)
    "$hier/apache.sh" stop "$basis"
    "$hier/dovecot.sh" stop "$basis"
    ;;
  *)
    echo "dienste.sh start|stop BASIS [BUILDORDNER]" >&2
    exit 2
    ;;
esac

#!/bin/bash
# Apache 2.4 with mod_cgi on a free loopback port, serving the packed web folder as an installation
# would: the program as api/index.cgi, the rules from the web folder's .htaccess files, the data
# folder outside the web folder. A second copy with the test program is served at /testprogramm/.
#   apache.sh start BASIS WEBORDNER TESTPROGRAMM   writes exports to BASIS/apache.env
#   apache.sh stop BASIS
set -euo pipefail
hier=$(cd "$(dirname "$0")" && pwd)
. "$hier/gemeinsam.sh"

befehl=${1:?start oder stop}
basis=${2:?Basisordner}
a=$basis/apache

if [ "$befehl" = stop ]; then
  stoppe_pid_datei "$a/run/httpd.pid"
  exit 0
fi

webordner=${3:?gepackter Web-Ordner}
testprogramm=${4:?Testprogramm}
benutzer=www-data

rm -rf "$a"
mkdir -p "$a/run" "$a/logs"
chmod 755 "$basis" "$a"

# Two installations: the real program and the test program, each with its own data folder.
installiere() {
  local ziel=$1 daten=$2
  cp -a "$webordner" "$ziel"
  mkdir -p "$daten"
  chown "$benutzer:$benutzer" "$daten"
  /usr/bin/python3 - "$ziel/config.json" "$daten" <<'PY'
import json, sys
datei, daten = sys.argv[1], sys.argv[2]
konfiguration = json.load(open(datei))
konfiguration["datenordner"] = daten + "/"
json.dump(konfiguration, open(datei, "w"), ensure_ascii=False, indent=2)
PY
}
installiere "$a/web" "$a/daten"
installiere "$a/web-test" "$a/daten-test"
cp "$testprogramm" "$a/web-test/api/index.cgi"
chmod -R a+rX "$a/web" "$a/web-test"

port=$(freier_port)
m=/usr/lib/apache2/modules
cat > "$a/httpd.conf" <<CONF
ServerRoot "$a"
ServerName localhost
Listen 127.0.0.1:$port
PidFile $a/run/httpd.pid
Mutex file:$a/run
DefaultRuntimeDir $a/run
ErrorLog $a/logs/error.log
LogLevel warn
LoadModule mpm_prefork_module $m/mod_mpm_prefork.so
LoadModule authz_core_module $m/mod_authz_core.so
LoadModule mime_module $m/mod_mime.so
LoadModule dir_module $m/mod_dir.so
LoadModule alias_module $m/mod_alias.so
LoadModule cgi_module $m/mod_cgi.so
LoadModule headers_module $m/mod_headers.so
LoadModule env_module $m/mod_env.so
StartServers 2
MinSpareServers 2
MaxSpareServers 8
MaxRequestWorkers 32
User $benutzer
Group $benutzer
TypesConfig /etc/mime.types
LogFormat "%h \"%r\" %>s %b %D" kurz
CustomLog $a/logs/access.log kurz
DocumentRoot "$a/web"
Alias /testprogramm/ "$a/web-test/"
<Directory />
  AllowOverride None
  Require all denied
</Directory>
<Directory "$a/web">
  AllowOverride All
  Require all granted
</Directory>
<Directory "$a/web-test">
  AllowOverride All
  Require all granted
</Directory>
CONF
[ -n "${NEVLO_MAIL_UHR_DATEI:-}" ] && echo "SetEnv NEVLO_MAIL_UHR_DATEI $NEVLO_MAIL_UHR_DATEI" >> "$a/httpd.conf"

apache2 -f "$a/httpd.conf" -k start
if ! warte_auf_port "$port"; then
  echo "Apache startet nicht auf Port $port:" >&2
  cat "$a/logs/error.log" >&2
  exit 1
fi
cat > "$basis/apache.env" <<ENV
export NEVLO_TEST_APACHE_URL=http://127.0.0.1:$port
export NEVLO_TEST_APACHE_DATEN=$a/daten
export NEVLO_TEST_APACHE_TESTDATEN=$a/daten-test
ENV
echo "Apache läuft auf 127.0.0.1:$port"

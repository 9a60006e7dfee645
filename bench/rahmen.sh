#!/bin/bash
# Benchmark of the request frame. Builds the optimised program, then measures in one run:
#   - the built-in server: a small API answer against a static file (wrk), once over keep-alive
#     connections and once with a new connection per request;
#   - the same pair through Apache with mod_cgi;
#   - the program's start-to-exit time against /bin/true (hyperfine), and one CGI request of the
#     program run directly, without Apache.
# Every figure stands next to a baseline measured in the same run; absolute numbers depend on the
# machine and on whatever else runs on it, the ratios much less.
#   bash bench/rahmen.sh            (as root: Apache's data folder belongs to www-data)
#   NEVLO_BENCH_SEKUNDEN=3 bash bench/rahmen.sh   shorter measurements for a quick check
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/.." && pwd)
hier=$wurzel/bench
sekunden=${NEVLO_BENCH_SEKUNDEN:-10}
build=$wurzel/build/release
programm=$build/server/nevlo-mail
lua=$hier/api-info.lua

# Connections per wrk run. The built-in server holds one pool thread per connection (64 by
# default); every CGI request is a process, and Apache allows 32 workers.
verbindungen_eingebaut=32
verbindungen_einzeln=4   # new connection per request: the built-in server's listen backlog is small
verbindungen_apache=8

fehler() {
  echo "rahmen.sh: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fehler "als root starten (Apaches Datenordner gehört www-data)"
for werkzeug in wrk hyperfine curl apache2 ss /usr/bin/python3; do
  command -v "$werkzeug" > /dev/null || fehler "$werkzeug fehlt (werkzeuge/pakete-installieren.sh)"
done
case "$sekunden" in
  '' | *[!0-9]*) fehler "NEVLO_BENCH_SEKUNDEN muss eine ganze Zahl sein" ;;
esac
if [ "$sekunden" -lt 1 ] || [ "$sekunden" -gt 60 ]; then fehler "NEVLO_BENCH_SEKUNDEN: 1 bis 60"; fi

basis=$(mktemp -d /tmp/nevlo-bench-XXXXXX)
chmod 755 "$basis"
server_pid=
apache_gestartet=0

stoppe_server() {
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2> /dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$server_pid" 2> /dev/null || break
    sleep 0.05
  done
  kill -9 "$server_pid" 2> /dev/null || true
  wait "$server_pid" 2> /dev/null || true
  server_pid=
}

aufraeumen() {
  local status=$?
  stoppe_server
  if [ "$apache_gestartet" = 1 ]; then
    "$wurzel/tests/dienste/apache.sh" stop "$basis" || true
  fi
  rm -rf "$basis"
  exit "$status"
}
trap aufraeumen EXIT
trap 'exit 130' INT TERM

systemlast() { cut -d' ' -f1-3 /proc/loadavg; }
echo "Last vorher (1/5/15 min): $(systemlast); $(nproc) Kerne; ${sekunden} s je Messung"

# 1. The optimised build: the program build/release/server/nevlo-mail and the packed web folder
# build/release/web.
echo "Baue $build …"
"$wurzel/werkzeuge/bauen.sh" release > "$basis/bauen.log" 2>&1 \
  || { cat "$basis/bauen.log" >&2; fehler "Bauen fehlgeschlagen"; }
if [ ! -x "$programm" ] || [ ! -x "$build/web/api/index.cgi" ]; then
  fehler "Programm oder Web-Ordner fehlt"
fi

# A copy of the packed web folder whose data folder lies in the temporary folder.
neuer_webordner() {
  local ziel=$1 daten=$2
  mkdir -p "$(dirname "$ziel")"
  cp -a "$build/web" "$ziel"
  mkdir -p "$daten"
  /usr/bin/python3 - "$ziel/config.json" "$daten" << 'PY'
import json, sys
datei, daten = sys.argv[1], sys.argv[2]
konfiguration = json.load(open(datei))
konfiguration["datenordner"] = daten + "/"
json.dump(konfiguration, open(datei, "w"), ensure_ascii=False, indent=2)
PY
}

# status_von NAME URL [curl-Optionen]: one request before the measurement, so that wrk never
# measures error answers by accident. Prints the status; keeps the body in NAME.antwort.
status_von() {
  local name=$1 url=$2
  shift 2
  curl -s --max-time 10 -o "$basis/$name.antwort" -w '%{http_code}' "$@" "$url" || true
}

api_status() {
  local name=$1 url=$2 status
  status=$(status_von "$name" "$url" -X POST -H 'X-Nevlo-Mail: 1' \
    -H 'Content-Type: application/json' --data '{"aktion":"info"}')
  # Any JSON answer of the frame will do: today "info" needs a session (401).
  case "$status" in
    2?? | 4??) grep -q '^{' "$basis/$name.antwort" \
      || fehler "$name: Antwort $status ohne JSON: $(head -c 200 "$basis/$name.antwort")" ;;
    *) fehler "$name: Antwort $status von $url" ;;
  esac
  echo "$status"
}

statisch_status() {
  local name=$1 url=$2 status
  status=$(status_von "$name" "$url")
  [ "$status" = 200 ] || fehler "$name: Antwort $status von $url"
  echo "$status"
}

# miss NAME URL VERBINDUNGEN STATUS [wrk-Optionen]: one wrk run of $sekunden seconds. STATUS is
# the answer checked before; every answer of the run must fall in the same class. Appends
# "NAME VERBINDUNGEN ANFRAGEN/S MEDIAN_MS P99_MS SOCKETFEHLER" to ergebnisse.
miss() {
  local name=$1 url=$2 verbindungen=$3 status=$4
  shift 4
  local bericht=$basis/$name.wrk
  timeout $((sekunden + 30)) wrk -t2 -c"$verbindungen" -d"${sekunden}s" --timeout 5s --latency \
    "$@" "$url" > "$bericht" || { cat "$bericht" >&2; fehler "$name: wrk fehlgeschlagen"; }
  local werte
  werte=$(awk '
    function ms(w) {
      if (w ~ /us$/) return w / 1000
      if (w ~ /ms$/) return w + 0
      if (w ~ /s$/) return w * 1000
      if (w ~ /m$/) return w * 60000
      return w + 0
    }
    /^Requests\/sec:/ { rps = $2 }
    $1 == "50%" { median = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    / requests in / { gesamt = $1 }
    /Non-2xx or 3xx responses:/ { andere = $NF }
    /Socket errors:/ { gsub(",", ""); socket = $4 + $6 + $8 + $10 }
    END { printf "%d %d %.1f %.3f %.3f %d\n", gesamt, andere, rps, median, p99, socket }
  ' "$bericht")
  local gesamt andere rps median p99 socket
  read -r gesamt andere rps median p99 socket <<< "$werte"
  [ "$gesamt" -gt 0 ] || { cat "$bericht" >&2; fehler "$name: keine Antwort"; }
  case "$status" in
    2??) [ "$andere" -eq 0 ] || fehler "$name: $andere von $gesamt Antworten nicht $status" ;;
    *) [ "$andere" -eq "$gesamt" ] \
      || fehler "$name: $((gesamt - andere)) von $gesamt Antworten 2xx statt $status" ;;
  esac
  echo "$name $verbindungen $rps $median $p99 $socket" >> "$basis/ergebnisse"
  printf '  %-26s %9s Anfragen/s  Median %9s ms  p99 %9s ms\n' "$name" "$rps" "$median" "$p99"
}

# A short unmeasured run first: Apache's prefork starts its workers gradually, and both servers
# warm their caches.
aufwaermen() {
  timeout 20 wrk -t2 -c"$2" -d3s "${@:3}" "$1" > /dev/null \
    || fehler "Aufwärmen gegen $1 fehlgeschlagen"
}

# 2./3. The built-in server on a free port with the default thread pool.
neuer_webordner "$basis/eingebaut/web" "$basis/eingebaut/daten"
"$programm" serve --web "$basis/eingebaut/web" --listen 127.0.0.1:0 \
  > "$basis/eingebaut/server.out" 2> "$basis/eingebaut/server.err" &
server_pid=$!
port=
for _ in $(seq 1 200); do
  port=$(sed -n '1s#.*http://127\.0\.0\.1:\([0-9][0-9]*\)/.*#\1#p' "$basis/eingebaut/server.out")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2> /dev/null || break
  sleep 0.05
done
if [ -z "$port" ]; then
  cat "$basis/eingebaut/server.err" >&2
  fehler "der eingebaute Server meldet keinen Port"
fi
url=http://127.0.0.1:$port
echo "Eingebauter Server auf $url"
api=$(api_status eingebaut-api "$url/api/")
statisch=$(statisch_status eingebaut-statisch "$url/index.html")
aufwaermen "$url/api/" "$verbindungen_eingebaut" -s "$lua"
miss eingebaut-api "$url/api/" "$verbindungen_eingebaut" "$api" -s "$lua"
miss eingebaut-statisch "$url/index.html" "$verbindungen_eingebaut" "$statisch"
miss einzeln-api "$url/api/" "$verbindungen_einzeln" "$api" -s "$lua" -H 'Connection: close'
miss einzeln-statisch "$url/index.html" "$verbindungen_einzeln" "$statisch" -H 'Connection: close'
stoppe_server

# 4. Apache with mod_cgi serving the packed web folder; the program runs once per API request.
apache_gestartet=1
"$wurzel/tests/dienste/apache.sh" start "$basis" "$build/web" "$programm" > /dev/null \
  || fehler "Apache startet nicht"
# shellcheck disable=SC1091
. "$basis/apache.env"
url=$NEVLO_TEST_APACHE_URL
echo "Apache mit CGI auf $url"
api=$(api_status apache-api "$url/api/")
statisch=$(statisch_status apache-statisch "$url/index.html")
aufwaermen "$url/api/" "$verbindungen_apache" -s "$lua"
miss apache-api "$url/api/" "$verbindungen_apache" "$api" -s "$lua"
miss apache-statisch "$url/index.html" "$verbindungen_apache" "$statisch"
"$wurzel/tests/dienste/apache.sh" stop "$basis"
apache_gestartet=0

# 5. Start to exit. The CGI request without Apache reads its input from the query, so it needs
# no standard input; the web folder is the built-in server's copy (program as api/index.cgi).
echo "Start bis Ende (hyperfine)"
timeout 120 hyperfine -N --warmup 20 --runs 100 --style none \
  --export-json "$basis/start.json" "$programm version" /bin/true \
  > /dev/null 2> "$basis/hyperfine.log" \
  || { cat "$basis/hyperfine.log" >&2; fehler "hyperfine fehlgeschlagen"; }
cgi=$basis/eingebaut/web/api/index.cgi
cgi_umgebung=(GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=POST QUERY_STRING=aktion=info
  HTTP_X_NEVLO_MAIL=1 CONTENT_LENGTH=0 SCRIPT_NAME=/api/index.cgi REMOTE_ADDR=127.0.0.1
  SERVER_PROTOCOL=HTTP/1.1)
env "${cgi_umgebung[@]}" "$cgi" < /dev/null > "$basis/cgi.antwort" \
  || fehler "index.cgi ohne Apache fehlgeschlagen"
head -n 1 "$basis/cgi.antwort" | grep -q "^Status: $api " \
  || fehler "index.cgi antwortet ohne Apache nicht mit $api: $(head -n 1 "$basis/cgi.antwort")"
timeout 120 env "${cgi_umgebung[@]}" hyperfine -N --warmup 20 --runs 100 --style none \
  --export-json "$basis/cgi.json" "$cgi" > /dev/null 2> "$basis/hyperfine.log" \
  || { cat "$basis/hyperfine.log" >&2; fehler "hyperfine (CGI) fehlgeschlagen"; }

zeiten() {
  /usr/bin/python3 - "$@" << 'PY'
import json, sys
for datei in sys.argv[1:]:
    for ergebnis in json.load(open(datei))["results"]:
        print(f'{ergebnis["mean"] * 1000:.2f} {ergebnis["stddev"] * 1000:.2f}')
PY
}
{
  read -r version_ms version_sigma
  read -r true_ms true_sigma
  read -r cgi_ms cgi_sigma
} < <(zeiten "$basis/start.json" "$basis/cgi.json")

# 6. Summary.
wert() { awk -v name="$1" -v spalte="$2" '$1 == name { print $spalte }' "$basis/ergebnisse"; }
quotient() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.3g", a / b }'; }

echo
echo "Zusammenfassung ($(nproc) Kerne, wrk 2 Threads, ${sekunden} s je Messung;" \
  "Last danach $(systemlast))"
printf '%-40s %6s %12s %11s %11s %7s\n' "Messung" "Verb." "Anfragen/s" "Median ms" "p99 ms" "Fehler"
zeile() {
  printf '%-40s %6s %12s %11s %11s %7s\n' "$1" "$(wert "$2" 2)" "$(wert "$2" 3)" \
    "$(wert "$2" 4)" "$(wert "$2" 5)" "$(wert "$2" 6)"
}
zeile "eingebaut, API (Keep-Alive)" eingebaut-api
zeile "eingebaut, index.html (Keep-Alive)" eingebaut-statisch
zeile "eingebaut, API (Verbindung je Anfrage)" einzeln-api
zeile "eingebaut, index.html (Verb. je Anfrage)" einzeln-statisch
zeile "Apache CGI, API" apache-api
zeile "Apache, index.html" apache-statisch
echo
printf '%-40s %14s %14s\n' "API / index.html" "Anfragen/s" "Median"
verhaeltnis() {
  printf '%-40s %14s %14s\n' "$1" "$(quotient "$(wert "$2" 3)" "$(wert "$3" 3)")" \
    "$(quotient "$(wert "$2" 4)" "$(wert "$3" 4)")"
}
verhaeltnis "eingebaut (Keep-Alive)" eingebaut-api eingebaut-statisch
verhaeltnis "eingebaut (Verbindung je Anfrage)" einzeln-api einzeln-statisch
verhaeltnis "Apache CGI" apache-api apache-statisch
verhaeltnis "API: Apache CGI / eingebaut (Keep-Alive)" apache-api eingebaut-api
verhaeltnis "API: Apache CGI / eingebaut (je Anfrage)" apache-api einzeln-api
echo
printf '%-40s %14s %14s\n' "Start bis Ende (hyperfine, 100 Läufe)" "Mittel ms" "/ /bin/true"
printf '%-40s %8s ± %-5s %14s\n' "/bin/true" "$true_ms" "$true_sigma" 1
printf '%-40s %8s ± %-5s %14s\n' "nevlo-mail version" "$version_ms" "$version_sigma" \
  "$(quotient "$version_ms" "$true_ms")"
printf '%-40s %8s ± %-5s %14s\n' "index.cgi, eine API-Anfrage ohne Apache" "$cgi_ms" "$cgi_sigma" \
  "$(quotient "$cgi_ms" "$true_ms")"
echo "Dauer: ${SECONDS} s"

# Shared by the start scripts of the test services. Sourced, not run.

# A TCP port on 127.0.0.1 that nobody listens on right now.
freier_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits until something listens on 127.0.0.1:$1 (at most 10 s).
warte_auf_port() {
  for _ in $(seq 1 200); do
    ss -Hltn "sport = :$1" | grep -q LISTEN && return 0
    sleep 0.05
  done
  return 1
}

# Stops the process whose pid stands in file $1 and waits (at most 10 s) until it is gone.
stoppe_pid_datei() {
  [ -f "$1" ] || return 0
  local pid
  pid=$(tr -d ' \n' < "$1")
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  echo "Prozess $pid endet nicht, wird beendet" >&2
  kill -9 "$pid" 2>/dev/null
}

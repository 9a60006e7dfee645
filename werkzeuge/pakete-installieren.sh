#!/bin/bash
# Installs every Debian package that building, running and testing Nevlo Mail needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

pakete=(
  # build
  cmake ninja-build g++ pkg-config clang clang-format libclang-rt-14-dev
  # libraries of the server program
  libsodium-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libcrypt-dev libicu-dev libpng-dev libjpeg62-turbo-dev libwebp-dev libgif-dev libstb-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3-nacl python3-bcrypt python3-pil
  libimage-exiftool-perl libgmime-3.0-dev
  python3 curl openssl apache2 wrk hyperfine procps iproute2
  dovecot-imapd
)

fehlend=()
for paket in "${pakete[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$paket" 2>/dev/null | grep -q "install ok installed"; then
    fehlend+=("$paket")
  fi
done
[ ${#fehlend[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${fehlend[*]}. Run this script as root (or with sudo)." >&2
  exit 1
fi
echo "Installing: ${fehlend[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${fehlend[@]}"

#!/bin/bash
# Configures and builds Nevlo Mail with CMake and Ninja.
#   werkzeuge/bauen.sh [release|test|fuzz] [BUILDORDNER]
#   release: optimised (default build/release); test: debug with AddressSanitizer and
#   UndefinedBehaviorSanitizer and the tests (default build/test); fuzz: the libFuzzer targets,
#   built with clang (default build/fuzz).
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/.." && pwd)
art=${1:-release}
case "$art" in
  release) optionen=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF) ;;
  test) optionen=(-DCMAKE_BUILD_TYPE=Debug -DNEVLO_SANITIZER=ON -DBUILD_TESTING=ON) ;;
  fuzz) optionen=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DNEVLO_FUZZ=ON) ;;
  *) echo "bauen.sh release|test|fuzz [BUILDORDNER]" >&2; exit 2 ;;
esac
ordner=${2:-$wurzel/build/$art}
mkdir -p "$ordner"
cmake -S "$wurzel" -B "$ordner" -G Ninja "${optionen[@]}" > "$ordner/cmake.log" 2>&1 \
  || { cat "$ordner/cmake.log" >&2; exit 1; }
ninja -C "$ordner"

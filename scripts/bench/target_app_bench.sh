#!/bin/sh
# Builds and runs the get_target_app latency benchmark against an existing build folder.
# Usage: scripts/bench/target_app_bench.sh [build-dir]   (DISPLAY must name a running X server)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
ninja -C "$build" verbastra_lib >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
c++ -std=c++20 -O2 -I"$root/src" "$here/target_app_bench.cpp" "$build/src/libverbastra_lib.a" \
    $(pkg-config --cflags --libs gtk+-3.0 x11 xtst libcanberra) -o "$out/bench"
"$out/bench"

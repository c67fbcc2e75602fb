#!/bin/sh
# Benchmarks the settings store's save and load against a throwaway keyring:
#   tests/e2e/keyring/bench-store.sh [BUILD_DIR]
# BUILD_DIR (default: build) must hold a built verbastra_lib; a Release build gives the figures
# worth quoting.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
lib="$build/src/libverbastra_lib.a"
[ -f "$lib" ] || { echo "bench-store: $lib not found; build verbastra_lib first" >&2; exit 2; }

out=$(mktemp -d /tmp/verbastra-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
c++ -std=c++20 -O2 -I "$root/src" "$here/bench_store.cpp" "$lib" -o "$out/bench_store" \
    $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1 x11 xtst xfixes ayatana-appindicator3-0.1 libsecret-1 \
        libcanberra libbrotlienc libbrotlidec) -pthread
"$here/with-keyring.sh" "$out/bench_store"

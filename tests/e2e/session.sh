#!/usr/bin/env bash
# Runs inside a private D-Bus session: starts Xvfb, openbox and an unlocked keyring with a
# throwaway HOME, runs the C++ tests and the end-to-end tests, and stops everything afterwards.
set -uo pipefail
cd "$(dirname "$0")/../.."

export VERBASTRA_TEST_HOME=$(mktemp -d /tmp/verbastra-test-home.XXXXXX)
export HOME="$VERBASTRA_TEST_HOME"
export XDG_RUNTIME_DIR="$HOME/run" && mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# No sound card here: the null device lets the sound cues play silently.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$VERBASTRA_TEST_HOME"
}
trap cleanup EXIT

display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
pids+=($!)

eval "$(echo -n verbastra-test | gnome-keyring-daemon --unlock --components=secrets)"
keyring_pid=$(pgrep -u "$(id -u)" -n gnome-keyring-d || true)
[[ -n "$keyring_pid" ]] && pids+=("$keyring_pid")
export VERBASTRA_TEST_KEYRING=1

status=0
ctest --test-dir build-test --output-on-failure -j2 || status=1
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e || status=1
exit $status

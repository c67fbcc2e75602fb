#!/usr/bin/env bash
# Runs inside tests/e2e/keyring/with-keyring.sh (private D-Bus session, throwaway HOME, unlocked
# keyring): starts Xvfb and openbox, runs the C++ and end-to-end tests (or, with --bench, the
# benchmarks, or with --screenshots the pictures of the views), and stops the display afterwards.
set -uo pipefail
cd "$(dirname "$0")/../.."

export NO_AT_BRIDGE=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# No sound card here: the null device lets the sound cues play silently.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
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
# A tray host, as desktops have one: the indicator then exports itself instead of falling back.
coproc TRAY { /usr/bin/python3 tests/e2e/fake_tray_host.py; }
pids+=($TRAY_PID)
read -r -t 10 _ <&"${TRAY[0]}" || echo "warning: the tray host did not start" >&2

if [[ "${1:-}" == "--bench" ]]; then
  # Benchmarks run the program as a desktop session starts it: without the tests' settings.
  unset NO_AT_BRIDGE WEBKIT_DISABLE_COMPOSITING_MODE
  # A foreign application in front, as when the user presses a shortcut.
  xterm -title bench-target >/dev/null 2>&1 &
  pids+=($!)
  xdotool search --sync --name '^bench-target$' windowactivate --sync >/dev/null
  status=0
  if (($# > 1)); then
    # Only the benchmarks named after --bench (tests/bench/NAME.py or a built bench_ program).
    for bench in "${@:2}"; do
      if [[ $bench == *.py ]]; then /usr/bin/python3 "$bench" || status=1; else "$bench" || status=1; fi
    done
    exit $status
  fi
  for bench in build-test/tests/bench/bench_*; do "$bench" || status=1; done
  for bench in tests/bench/*.py; do /usr/bin/python3 "$bench" || status=1; done
  exit $status
fi

if [[ "${1:-}" == "--screenshots" ]]; then
  /usr/bin/python3 tests/screenshots/take.py "${@:2}"
  exit $?
fi

status=0
# Two at a time; the X11 tests, which share the one keyboard and clipboard of the display, hold
# the display's lock (tests/unit/CMakeLists.txt) and so run one at a time.
ctest --test-dir build-test -j2 --output-on-failure || status=1
# The unit tests once more, built with sanitizers, when the caller made that build (scripts/test).
if [[ -n "${VERBASTRA_SANITIZED_BUILD:-}" ]]; then
  ctest --test-dir "$VERBASTRA_SANITIZED_BUILD" -L '^(unit|x11)$' -j2 --output-on-failure || status=1
fi
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e || status=1
exit $status

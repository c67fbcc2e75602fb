#!/usr/bin/env bash
# Runs the Wayland end-to-end tests (or, with --bench, the Wayland benchmark; with --screenshots
# DIR, the Shortcuts tab's picture) in a headless sway,
# or with --kwin first in a headless KWin (KDE Plasma's compositor).
# sway refuses to run as root, and the trigger command its key bindings start must reach the
# running program on the same session bus, so the whole session runs as one unprivileged user, as
# a desktop does: that user's private D-Bus session and keyring (tests/e2e/keyring/with-keyring.sh),
# sway with a generated configuration, the program and the tests. Everything started here is
# stopped afterwards, however the tests end.
#   VERBASTRA_PROGRAM: the program to test (default: build-test/src/verbastra)
#   VERBASTRA_SESSION_USER: the numeric user (and group) the session runs as (default 65534)
set -uo pipefail
cd "$(dirname "$0")/../../.."
root=$PWD
program=${VERBASTRA_PROGRAM:-$root/build-test/src/verbastra}

if [[ $(id -u) == 0 ]]; then
  user=${VERBASTRA_SESSION_USER:-65534}
  as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
  copy=""
  if ! "${as_user[@]}" test -x "$program" -a -r tests/e2e/wayland/sway.py; then
    # A checkout that user cannot reach (say, under a home folder of mode 700): the tests and the
    # program are copied where it can, and removed afterwards.
    copy=$(mktemp -d /tmp/verbastra-wayland-XXXXXX)
    cp -r tests data "$copy/" && install -D -m 755 "$program" "$copy/bin/verbastra" && chmod -R a+rX "$copy"
    program=$copy/bin/verbastra
    cd "$copy"
    if ! "${as_user[@]}" test -x "$program" -a -r tests/e2e/wayland/sway.py; then
      echo "wayland session: user $user cannot read $copy or run $program" >&2
      rm -rf "$copy"
      exit 2
    fi
  fi
  # Only what the session needs crosses over; the keyring wrapper makes HOME and the runtime folder.
  setpriv --reuid="$user" --regid="$user" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 VERBASTRA_PROGRAM="$program" \
    tests/e2e/keyring/with-keyring.sh "$PWD/tests/e2e/wayland/session.sh" "$@"
  status=$?
  [[ -n "$copy" ]] && rm -rf "$copy"
  exit "$status"
fi
if [[ -z "${VERBASTRA_TEST_KEYRING:-}" ]]; then
  exec tests/e2e/keyring/with-keyring.sh "$0" "$@"
fi
if [[ ! -x "$program" || "$program" =~ [[:space:]] ]]; then
  echo "wayland session: $program is not an executable without spaces in its path (scripts/build-test builds it)" >&2
  exit 2
fi

export NO_AT_BRIDGE=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export PYTHONDONTWRITEBYTECODE=1
# No sound card here: the null device lets the sound cues play silently.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

compositor=sway
if [[ "${1:-}" == "--kwin" ]]; then
  compositor=kwin
  shift
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT
trap "exit 130" INT TERM

if [[ $compositor == kwin ]]; then
  # The installed binary carries a file capability that fails to apply here; a plain copy has
  # none, and keeps the name KWin goes by.
  kwin_dir="$HOME/kwin"
  mkdir -p "$kwin_dir/bin" "$kwin_dir/data/applications"
  cp "$(command -v kwin_wayland)" "$kwin_dir/bin/kwin_wayland"
  # KWin offers fake input and its window list to the executable a desktop entry names: the
  # package's own entry, naming the program under test.
  sed "s|@VERBASTRA_PROGRAM@|$program|" data/com.verbastra.app.desktop.in \
    > "$kwin_dir/data/applications/com.verbastra.app.desktop"
  kwin_log="$HOME/kwin.log"
  XDG_DATA_DIRS="$kwin_dir/data:/usr/share" \
    "$kwin_dir/bin/kwin_wayland" --virtual --no-lockscreen --socket verbastra-e2e >"$kwin_log" 2>&1 &
  pids+=($!)
  # Ready once its scripting interface answers: the socket comes before the outputs and D-Bus.
  for _ in $(seq 200); do
    if [[ -S "$XDG_RUNTIME_DIR/verbastra-e2e" ]] && gdbus introspect --session --dest org.kde.KWin \
      --object-path /Scripting >/dev/null 2>&1; then break; fi
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.05
  done
  if [[ ! -S "$XDG_RUNTIME_DIR/verbastra-e2e" ]]; then
    echo "wayland session: KWin did not start" >&2
    cat "$kwin_log" >&2
    exit 2
  fi
  export WAYLAND_DISPLAY=verbastra-e2e VERBASTRA_KWIN_SESSION=1 VERBASTRA_KWIN_LOG="$kwin_log"
  export VERBASTRA_PROGRAM="$program"
  if [[ "${1:-}" == "--bench" ]]; then
    unset NO_AT_BRIDGE WEBKIT_DISABLE_COMPOSITING_MODE
    /usr/bin/python3 tests/bench/bench_wayland.py --kwin
    exit $?
  fi
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e/wayland/test_kwin.py "$@"
  exit $?
fi

# The shortcuts are the compositor's: each starts the trigger command, which hands the run to the
# running program and ends.
config="$HOME/sway.conf"
cat > "$config" <<CONFIG
output HEADLESS-1 resolution 1280x1024
bindsym Ctrl+Alt+t exec $program --run translate
bindsym Ctrl+Alt+p exec $program --run popup
bindsym Ctrl+Alt+e exec $program --run enhance
CONFIG

sway_log="$HOME/sway.log"
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$config" >"$sway_log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  sockets=("$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
  if [[ -S "${sockets[0]}" ]] && SWAYSOCK="${sockets[0]}" swaymsg -t get_outputs >/dev/null 2>&1; then break; fi
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.05
done
sockets=("$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
displays=("$XDG_RUNTIME_DIR"/wayland-*)
if [[ ! -S "${sockets[0]}" || ! -S "${displays[0]}" ]]; then
  echo "wayland session: sway did not start" >&2
  cat "$sway_log" >&2
  exit 2
fi
export SWAYSOCK="${sockets[0]}"
export WAYLAND_DISPLAY="${displays[0]##*/}"
export VERBASTRA_SWAY_SESSION=1 VERBASTRA_PROGRAM="$program"

# Without an input device the seat has a keyboard only while a virtual one exists; one kept for
# the whole session lets every later key injection start with its first key.
wtype -s 86400000 -k VoidSymbol &
pids+=($!)
for _ in $(seq 100); do
  swaymsg -t get_inputs 2>/dev/null | grep -q '"type": "keyboard"' && break
  sleep 0.05
done

if [[ "${1:-}" == "--bench" ]]; then
  # Benchmarks run the program as a desktop session starts it: without the tests' settings.
  unset NO_AT_BRIDGE WEBKIT_DISABLE_COMPOSITING_MODE
  /usr/bin/python3 tests/bench/bench_wayland.py
  exit $?
fi
if [[ "${1:-}" == "--screenshots" ]]; then
  /usr/bin/python3 tests/screenshots/wayland_shots.py "${@:2}"
  exit $?
fi
# The tests written for this session; others in the folder start a sway of their own.
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e/wayland/test_sway.py "$@"
exit $?

#!/bin/sh
# Runs a command against a throwaway, unlocked gnome-keyring in a private D-Bus session:
#   tests/e2e/keyring/with-keyring.sh COMMAND [ARG...]
# The command sees VERBASTRA_TEST_KEYRING=1. The user's own keyring, HOME and session bus are
# never touched. Exits with the command's status.
set -eu

if [ -z "${VERBASTRA_IN_KEYRING_SESSION:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "with-keyring: dbus-run-session is missing" >&2; exit 2; }
    command -v gnome-keyring-daemon >/dev/null || { echo "with-keyring: gnome-keyring-daemon is missing" >&2; exit 2; }
    VERBASTRA_IN_KEYRING_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d /tmp/verbastra-keyring-XXXXXX)
daemon_pid=
cleanup() {
    if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap "exit 130" INT TERM

export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Run in the foreground so this script knows the daemon's PID and can stop exactly that process.
# The password only unlocks this throwaway keyring; it goes through a pipe, never an argument.
printf '%s' "throwaway-keyring" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$scratch/daemon.log" 2>&1 &
daemon_pid=$!

# Ready once the daemon owns the Secret Service name; asking earlier would make D-Bus start a
# second, locked daemon.
ready=
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
        ready=1
        break
    fi
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "with-keyring: gnome-keyring-daemon did not come up" >&2
    cat "$scratch/daemon.log" >&2
    exit 2
fi

export VERBASTRA_TEST_KEYRING=1
status=0
"$@" || status=$?
exit "$status"

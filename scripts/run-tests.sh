#!/usr/bin/env bash
# Runs the whole test suite inside a private D-Bus session with an unlocked Secret Service
# keychain (gnome-keyring), so the keychain tests meet the real thing and never the user's.
set -euo pipefail
build=${1:-build}
# Anything after the build folder goes to ctest (for example -R SomeTest to run a few).
shift || true
# The script starts itself again inside the session, after the cd below.
self=$(readlink -f "$0")
cd "$build"

if [ -z "${SCRIVLET_IN_TEST_SESSION:-}" ] && command -v dbus-run-session >/dev/null; then
  export SCRIVLET_IN_TEST_SESSION=1
  exec dbus-run-session -- "$self" "." "$@"
fi

if [ -n "${SCRIVLET_IN_TEST_SESSION:-}" ]; then
  keyring_home=$(mktemp -d)
  # The daemon prints no pid (it ends with the D-Bus session); never "kill 0", which would
  # signal this whole process group, make included.
  trap 'if [ -n "${keyring_pid:-}" ]; then kill "$keyring_pid" 2>/dev/null || true; fi; rm -rf "$keyring_home"' EXIT
  # The daemon keeps its keyring under HOME; give it a throw-away one.
  eval "$(printf 'scrivlet-test-keyring' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
          gnome-keyring-daemon --unlock --components=secrets 2>/dev/null | sed 's/^/export /')" || true
  keyring_pid=${GNOME_KEYRING_PID:-}
fi

mkdir -p /run/sshd 2>/dev/null || true
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"

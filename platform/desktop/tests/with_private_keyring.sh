#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked keyring daemon, in a
# temporary HOME that is removed afterwards. The command sees KIVO_PRIVATE_KEYRING=1.
set -euo pipefail
home="$(mktemp -d "${TMPDIR:-/tmp}/kivo-keyring.XXXXXX")"
chmod 700 "$home"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" "$home/data" "$home/config" "$home/cache"
chmod 700 "$home/runtime"
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data"
export XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- bash -c '
  printf %s kivo-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  # Wait until the daemon owns the Secret Service name on this bus.
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
         grep -q "boolean true"; then break; fi
    sleep 0.1
  done
  status=0
  KIVO_PRIVATE_KEYRING=1 "$@" || status=$?
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  exit $status
' kivo-keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)

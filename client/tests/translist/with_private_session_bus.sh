#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus, in a temporary HOME that is removed
# afterwards. The command sees KIVO_PRIVATE_SESSION_BUS=1.
set -euo pipefail
home="$(mktemp -d "${TMPDIR:-/tmp}/kivo-bus.XXXXXX")"
chmod 700 "$home"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" "$home/data" "$home/config" "$home/cache"
chmod 700 "$home/runtime"
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data"
export XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
KIVO_PRIVATE_SESSION_BUS=1 dbus-run-session -- "$@" 2> >(grep -v "Failed to set fd limit" >&2)

#!/usr/bin/env bash
# Runs one test program inside a private D-Bus session with its own unlocked
# GNOME keyring in a throw-away home, so keychain tests never touch the
# user's real credential store. Where the session or the keyring daemon
# can't start, the program still runs and is told why (it then skips).
set -u
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
unset DBUS_SESSION_BUS_ADDRESS
if ! command -v dbus-run-session >/dev/null 2>&1; then
  QUILLARY_KEYRING_SKIP="dbus-run-session is not installed" exec "$@"
fi
if ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  QUILLARY_KEYRING_SKIP="gnome-keyring-daemon is not installed" exec "$@"
fi
exec dbus-run-session -- bash -c '
  if out="$(printf %s quillary-test-keyring | gnome-keyring-daemon --unlock --components=secrets 2>&1)"; then
    eval "$(printf "%s\n" "$out" | grep -E "^[A-Z_]+=")"
    export QUILLARY_PRIVATE_KEYRING=1
  else
    export QUILLARY_KEYRING_SKIP="gnome-keyring-daemon did not start: ${out:0:200}"
  fi
  exec "$@"' keyring-session "$@"

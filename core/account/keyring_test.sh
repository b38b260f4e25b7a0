#!/usr/bin/env bash
# Runs the keyring test program ($1) inside a private D-Bus session with a
# fresh gnome-keyring, unlocked with a throw-away password.
set -euo pipefail
probe=$1
if [ -z "${QUELVAS_IN_TEST_BUS:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 0700 "$home/run"
  HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data QUELVAS_IN_TEST_BUS=1 \
    dbus-run-session -- "$0" "$probe"
  exit
fi
# Inside the bus: an empty password would leave the keyring locked.
head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$probe"

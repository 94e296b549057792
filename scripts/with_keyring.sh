#!/bin/sh
# Runs a command against a Secret Service of its own: meant to run under
# dbus-run-session, it starts GNOME Keyring on that private session bus with
# a fresh, unlocked login keyring in a temporary home, then runs "$@" with
# TARNWICK_REQUIRE_KEYRING=1 (keyring tests then fail instead of skipping).
#   dbus-run-session -- scripts/with_keyring.sh build/test/tests/win32_tests --gtest_filter='SettingsKeyring.*'
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The login keyring is made with this password and left unlocked.
eval "$(printf 'tarnwick-test' | gnome-keyring-daemon --unlock --components=secrets)"
export TARNWICK_REQUIRE_KEYRING=1
"$@"

#!/bin/sh
# Runs a command on a private session bus with a freshly made, unlocked gnome-keyring, in a
# throwaway home folder. With --no-provider the bus has no secret service at all.
# Usage: with-keyring.sh [--no-provider] COMMAND [ARGS...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--inside" ]; then
  shift
  mode=$1; shift
  if [ "$mode" = keyring ]; then
    # The keyring's own unlock password, made up per run; it never reaches the program under test.
    unlock=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    printf %s "$unlock" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    daemon=$!
    trap 'kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null || true' EXIT INT TERM
    gdbus wait --session --timeout 20 org.freedesktop.secrets
  fi
  status=0
  "$@" || status=$?
  exit $status
fi
mode=keyring
if [ "${1:-}" = "--no-provider" ]; then mode=none; shift; fi
# LARK_TEST_HOME: a folder the caller keeps (and removes) itself, to look at what was stored.
if [ -n "${LARK_TEST_HOME:-}" ]; then
  home=$LARK_TEST_HOME
else
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT INT TERM
fi
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
export LARK_TEST_KEYRING_DIR="$home/data/keyrings"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
status=0
dbus-run-session --config-file="$here/session-bus.conf" -- "$0" --inside "$mode" "$@" || status=$?
exit $status

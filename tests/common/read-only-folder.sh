#!/bin/sh
# Runs a command with one folder mounted read-only, as on a read-only mount: a bind mount of the
# folder onto itself, remounted read-only, in a private mount namespace (nothing else on the
# machine sees it, and it goes away with the last process inside).
# Usage: read-only-folder.sh DIR COMMAND [ARGS...]
set -eu
if [ "${1:-}" = "--inside" ]; then
  shift
  dir=$1
  shift
  mount --bind "$dir" "$dir"
  mount -o remount,bind,ro "$dir"
  exec "$@"
fi
dir=$1
shift
# Without root, a user namespace gives the right to mount.
userns=
if [ "$(id -u)" != 0 ]; then userns=--map-root-user; fi
exec unshare $userns --mount --propagation private sh "$0" --inside "$dir" "$@"

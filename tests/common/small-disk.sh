#!/bin/sh
# Runs a command with one folder on a small file system of its own, which a test fills to see how
# the program meets a full disk. The file system is a tmpfs mounted in a private mount namespace:
# nothing else on the machine sees it (the test reaches it through /proc/PID/root/DIR, PID being
# this script's, which becomes COMMAND), and it goes away with the last process inside.
# Usage: small-disk.sh SIZE DIR COMMAND [ARGS...]    (SIZE as for mount's size=, e.g. 8m)
set -eu
if [ "${1:-}" = "--inside" ]; then
  shift
  size=$1
  dir=$2
  shift 2
  mount -t tmpfs -o "size=$size,mode=0700" larkspan-small-disk "$dir"
  exec "$@"
fi
size=$1
dir=$2
shift 2
mkdir -p "$dir"
# Without root, a user namespace gives the right to mount.
userns=
if [ "$(id -u)" != 0 ]; then userns=--map-root-user; fi
exec unshare $userns --mount --propagation private sh "$0" --inside "$size" "$dir" "$@"

#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root, as a new user's machine would get it,
# starts the installed program there under Xvfb for a user with an empty home, checks through the
# screen that the first page draws and that the database file appears, then purges the package
# and checks that nothing of it is left outside the user's data.
#   installed.sh PACKAGE.deb CACHE_DIR [ARTIFACTS_DIR]
# Needs root (mounts, pivot_root), debootstrap and the Debian archive. CACHE_DIR keeps the bare root
# (made again after a week) and the downloaded packages between runs; every run unpacks a new root.
# The root lives in a private mount and process namespace: its mounts and every process started in
# it end with the test. KEEP_ROOT=1 leaves the unpacked root in /var/tmp for a look afterwards.
set -euo pipefail
deb="$(realpath "$1")"
cache="$(mkdir -p "$2" && realpath "$2")"
artifacts="${3:-$cache}"
mirror="${LARKSPAN_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=fresh-root.sh
. "$here/fresh-root.sh"
[ "$(id -u)" -eq 0 ] || { echo "installed.sh needs root (chroot and mounts)" >&2; exit 1; }

fresh_work

# 1. The bare root, unpacked afresh.
phase "unpacking a fresh Debian 12 root"
fresh_root "$cache" "$work" "$mirror" "$root"
cp "$deb" "$root/tmp/larkspan.deb"
cp "$here/in-root.sh" "$root/tmp/in-root.sh"

# 2. A display outside the root; the root sees its socket.
start_display "$work"

# 3. The root's own steps (in-root.sh), in a private mount and process namespace.
phase "installing into the fresh root"
enter_root "$root" "$cache/archives" /tmp/in-root.sh "$display" >"$work/in-root.log" 2>&1 &
ns=$!

fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
# Waits for a file the root's steps write; gives up when they end first or after LIMIT seconds.
wait_for() {
  local file=$1 limit=$2 start=$SECONDS
  until [ -e "$file" ]; do
    if ! kill -0 "$ns" 2>/dev/null || [ $((SECONDS - start)) -ge "$limit" ]; then return 1; fi
    sleep 0.1
  done
}

if ! wait_for "$root/tmp/state/started" 1800; then
  cat "$work/in-root.log" >&2
  bad "the package did not install and start in the fresh root"
  exit 1
fi
phase "installed; larkspan started as a new user"

# 4. Through the screen: the window, its first page, and the database in the user's home.
check_running "$root" "$work" "$display" "$artifacts/installed-first-page.png"
touch "$root/tmp/state/checked"

# 5. After the purge: nothing of the package outside the user's data.
if ! wait_for "$root/tmp/state/purged" 600; then
  cat "$work/in-root.log" >&2
  bad "the package did not purge"
  exit 1
fi
wait "$ns" || { cat "$work/in-root.log" >&2; bad "the root's steps failed"; }
ns=""
phase "purged"
state="$root/tmp/state"
while read -r path; do
  [ -e "$root$path" ] || [ -L "$root$path" ] || continue
  [ -d "$root$path" ] && [ ! -L "$root$path" ] && continue  # shared folders (usr/share/icons, ...)
  bad "left after purge: $path"
done <"$state/files.list"
left="$(comm -13 "$state/before.list" "$state/after.list")"
[ -z "$left" ] || bad "new outside the user's home after install, run and purge: $left"
grep -q '^not-installed$' "$state/status" || bad "dpkg still knows the package: $(cat "$state/status")"
grep -qi larkspan "$state/after.list" && bad "a path naming larkspan remains: $(grep -i larkspan "$state/after.list")"
[ "$fail" -ne 0 ] || phase "the installed program worked and left nothing behind"
exit "$fail"

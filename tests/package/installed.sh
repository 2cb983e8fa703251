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
[ "$(id -u)" -eq 0 ] || { echo "installed.sh needs root (chroot and mounts)" >&2; exit 1; }

work="$(mktemp -d /var/tmp/larkspan-root.XXXXXX)"
root="$work/root"
ns="" xvfb=""
cleanup() {
  [ -z "$ns" ] || kill "$ns" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  [ -z "$ns" ] || wait "$ns" 2>/dev/null || true
  [ -z "$xvfb" ] || wait "$xvfb" 2>/dev/null || true
  # The mounts existed only in the namespace, which has ended: these are plain folders now.
  [ -n "${KEEP_ROOT:-}" ] || rm -rf --one-file-system "$work"
}
trap cleanup EXIT
t0=$SECONDS
phase() { echo "[$((SECONDS - t0)) s] $*"; }

# 1. The bare root: Debian 12 as debootstrap makes it, with the sources a fresh install has.
base="$cache/bookworm-minbase.tar"
if [ ! -f "$base" ] || [ -n "$(find "$base" -mtime +6)" ]; then
  phase "debootstrap --variant=minbase bookworm"
  debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; exit 1; }
  security="${mirror%/debian}/debian-security"
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s bookworm-security main\n' \
    "$mirror" "$mirror" "$security" >"$work/base/etc/apt/sources.list"
  rm -f "$work/base"/var/cache/apt/archives/*.deb
  tar -C "$work/base" -cf "$base.new" . && mv "$base.new" "$base"
  rm -rf --one-file-system "$work/base"
fi
mkdir -p "$root" "$cache/archives/partial"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/larkspan.deb"
cp "$here/in-root.sh" "$root/tmp/in-root.sh"

# 2. A display outside the root; the root sees its socket.
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
until [ -s "$work/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
display=":$(head -1 "$work/display")"

# 3. The root's own steps (in-root.sh), in a private mount and process namespace.
phase "installing into the fresh root"
# The root becomes the namespace's own root by pivot_root, not chroot: the kernel refuses new user
# namespaces to a chrooted process, and the web engine's sandbox (bubblewrap) needs them.
unshare --mount --pid --fork --kill-child --propagation private bash -euc '
  root=$1 display=$2 archives=$3
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind -o ro /sys "$root/sys"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  mkdir -p "$root/tmp/.X11-unix" "$root/.old-root"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  cd "$root"
  pivot_root . .old-root
  exec /bin/bash /tmp/in-root.sh "$display"
' _ "$root" "$display" "$cache/archives" >"$work/in-root.log" 2>&1 &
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

# 4. Through the screen: the window by its title and class, then the first page's pixels.
wid=""
start=$SECONDS
while [ -z "$wid" ] && [ ! -e "$root/tmp/state/ended" ] && [ $((SECONDS - start)) -lt 60 ]; do
  wid="$(DISPLAY=$display timeout 10 xdotool search --onlyvisible --name '^Larkspan$' 2>/dev/null | head -1 || true)"
  [ -n "$wid" ] || sleep 0.1
done
if [ -z "$wid" ]; then
  bad "no window named Larkspan appeared"
else
  class="$(DISPLAY=$display timeout 10 xprop -id "$wid" WM_CLASS | sed 's/^WM_CLASS(STRING) = //')"
  [ "$class" = '"larkspan", "Larkspan"' ] || bad "the window's class is $class; the desktop entry's StartupWMClass says Larkspan"
  drawn=""
  start=$SECONDS
  while [ ! -e "$root/tmp/state/ended" ] && [ $((SECONDS - start)) -lt 60 ]; do
    if DISPLAY=$display timeout 10 import -window "$wid" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null &&
      python3 "$here/first_page.py" "$work/shot.ppm" >"$work/page.txt"; then
      drawn=yes
      break
    fi
    sleep 0.2
  done
  mkdir -p "$artifacts"
  DISPLAY=$display timeout 10 import -window "$wid" "$artifacts/installed-first-page.png" 2>/dev/null || true
  [ -n "$drawn" ] || bad "the first page did not draw: $(cat "$work/page.txt" 2>/dev/null)"
fi
db="$root/home/crew/.config/com.larkspan.app/larkspan.db"
start=$SECONDS
until [ -s "$db" ] || [ -e "$root/tmp/state/ended" ] || [ $((SECONDS - start)) -ge 30 ]; do sleep 0.1; done
[ -s "$db" ] || bad "no database at ~/.config/com.larkspan.app/larkspan.db"
crew_uid="$(awk -F: '$1 == "crew" { print $3 }' "$root/etc/passwd")"
[ "$(stat -c %u "$db" 2>/dev/null)" = "$crew_uid" ] || bad "the database is not the user's own file"
[ ! -e "$root/tmp/state/ended" ] || bad "larkspan ended before it was closed: $(cat "$root/tmp/larkspan.log")"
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

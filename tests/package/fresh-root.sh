# Sourced by tests/package/installed.sh and tests/setup/fresh-user.sh: a fresh Debian 12 root made
# by debootstrap (cached), a way into it in a private mount and process namespace, and the checks
# of a Larkspan running there. Needs root.
fresh_root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# fresh_work: a scratch folder in /var/tmp (`work`; the root goes to `root`), removed when the
# script exits (KEEP_ROOT=1 keeps it) once the namespace's process (`ns`) and Xvfb (`xvfb`) have
# ended; the mounts existed only in the namespace, so what is left then are plain folders. Also
# starts the clock of `phase`, which prints a step with the seconds since.
fresh_work() {
  work="$(mktemp -d /var/tmp/larkspan-root.XXXXXX)"
  root="$work/root"
  ns="" xvfb=""
  trap fresh_work_cleanup EXIT
  t0=$SECONDS
}
fresh_work_cleanup() {
  [ -z "$ns" ] || kill "$ns" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  [ -z "$ns" ] || wait "$ns" 2>/dev/null || true
  [ -z "$xvfb" ] || wait "$xvfb" 2>/dev/null || true
  [ -n "${KEEP_ROOT:-}" ] || rm -rf --one-file-system "$work"
}
phase() { echo "[$((SECONDS - t0)) s] $*"; }

# fresh_root CACHE WORK MIRROR ROOT: unpacks the bare root into ROOT. The bare root (Debian 12 as
# debootstrap makes it, with the sources a fresh install has) is kept in CACHE and made again
# after a week; WORK is a scratch folder for making it.
fresh_root() {
  local cache=$1 work=$2 mirror=$3 root=$4
  local base="$cache/bookworm-minbase.tar"
  if [ ! -f "$base" ] || [ -n "$(find "$base" -mtime +6)" ]; then
    echo "debootstrap --variant=minbase bookworm"
    debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { tail -20 "$work/debootstrap.log" >&2; return 1; }
    local security="${mirror%/debian}/debian-security"
    printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s bookworm-security main\n' \
      "$mirror" "$mirror" "$security" >"$work/base/etc/apt/sources.list"
    rm -f "$work/base"/var/cache/apt/archives/*.deb
    tar -C "$work/base" -cf "$base.new.$$" . && mv "$base.new.$$" "$base"
    rm -rf --one-file-system "$work/base"
  fi
  mkdir -p "$root" "$cache/archives/partial"
  tar -C "$root" -xf "$base"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# enter_root ROOT ARCHIVES SCRIPT [ARG...]: runs SCRIPT (a path inside ROOT) as root there, in a
# private mount and process namespace, with the host's X sockets and ARCHIVES as apt's package
# cache. Call it in the background (`enter_root ... &`): it becomes the namespace's process, so
# $! is what to kill, and every process in the root ends with it. SCRIPT first unmounts the host's
# tree, left at /.old-root.
enter_root() {
  # The root becomes the namespace's own root by pivot_root, not chroot: the kernel refuses new user
  # namespaces to a chrooted process, and the web engine's sandbox (bubblewrap) needs them.
  exec unshare --mount --pid --fork --kill-child --propagation private bash -euc '
    root=$1 archives=$2
    shift 2
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind -o ro /sys "$root/sys"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    mkdir -p "$root/tmp/.X11-unix" "$root/.old-root"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    cd "$root"
    pivot_root . .old-root
    exec /bin/bash "$@"
  ' _ "$@"
}

# start_display WORK: starts Xvfb outside the root (the root sees its socket); sets display and xvfb.
start_display() {
  local work=$1
  Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  until [ -s "$work/display" ]; do
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; return 1; }
    sleep 0.05
  done
  display=":$(head -1 "$work/display")"
}

# check_running ROOT WORK DISPLAY SHOT: while the root's steps run Larkspan for the user crew on
# DISPLAY (and touch /tmp/state/ended if it ends), finds its window by title and class, waits for
# the first page's pixels, keeps a screenshot at SHOT, and looks for crew's own database file.
# Reports through the caller's `bad`.
check_running() {
  local root=$1 work=$2 display=$3 shot=$4 wid class drawn start db crew_uid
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
        python3 "$fresh_root_dir/first_page.py" "$work/shot.ppm" >"$work/page.txt"; then
        drawn=yes
        break
      fi
      sleep 0.2
    done
    mkdir -p "$(dirname "$shot")"
    DISPLAY=$display timeout 10 import -window "$wid" "$shot" 2>/dev/null || true
    [ -n "$drawn" ] || bad "the first page did not draw: $(cat "$work/page.txt" 2>/dev/null)"
  fi
  db="$root/home/crew/.config/com.larkspan.app/larkspan.db"
  start=$SECONDS
  until [ -s "$db" ] || [ -e "$root/tmp/state/ended" ] || [ $((SECONDS - start)) -ge 30 ]; do sleep 0.1; done
  [ -s "$db" ] || bad "no database at ~/.config/com.larkspan.app/larkspan.db"
  crew_uid="$(awk -F: '$1 == "crew" { print $3 }' "$root/etc/passwd")"
  [ "$(stat -c %u "$db" 2>/dev/null)" = "$crew_uid" ] || bad "the database is not the user's own file"
  [ ! -e "$root/tmp/state/ended" ] || bad "larkspan ended before it was closed: $(cat "$root/tmp/larkspan.log" 2>/dev/null)"
}

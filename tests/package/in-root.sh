#!/bin/bash
# The steps installed.sh runs inside the fresh root (as root there).
#   in-root.sh DISPLAY
set -euo pipefail
display=$1
# The host's tree, which pivot_root left below the new root; nothing here needs it.
umount -l /.old-root
rmdir /.old-root
cd /
state=/tmp/state
mkdir -p "$state"
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8

# Everything but the user's home, the package manager's own records, logs and caches.
listing() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run -o -path /home/crew \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache/apt -o -path /var/cache/debconf -o -path /var/log \) \
    -prune -o -print | sort
}

# apt resolves the package's dependencies from the archive: if the list missed a library, the
# program would not start below. Recommends are left out so that only Depends is proven.
apt-get update -qq
apt-get install -y -qq --no-install-recommends /tmp/larkspan.deb >/tmp/apt.log
dpkg --purge larkspan >/dev/null
useradd --no-create-home --home-dir /home/crew --shell /bin/bash crew
listing >"$state/before.list"

dpkg -i /tmp/larkspan.deb >/dev/null
dpkg -L larkspan >"$state/files.list"
install -d -m 0700 -o crew -g crew /home/crew
command -v larkspan >/dev/null
setpriv --reuid crew --regid crew --init-groups \
  env -i HOME=/home/crew USER=crew PATH=/usr/bin:/bin DISPLAY="$display" LANG=C.UTF-8 \
  larkspan >/tmp/larkspan.log 2>&1 &
app=$!
touch "$state/started"
until [ -e "$state/checked" ]; do
  if ! kill -0 "$app" 2>/dev/null; then
    touch "$state/ended"
    break
  fi
  sleep 0.1
done
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true

apt-get purge -y -qq larkspan >/dev/null
dpkg-query -W -f='${db:Status-Status}\n' larkspan >"$state/status" 2>/dev/null || echo not-installed >"$state/status"
listing >"$state/after.list"
touch "$state/purged"

#!/bin/bash
# The steps fresh-user.sh runs inside the fresh root (as root there).
#   in-root-user.sh DISPLAY
set -euo pipefail
display=$1
umount -l /.old-root
rmdir /.old-root
cd /
state=/tmp/state
mkdir -p "$state"
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8

# A desktop user: sudo rights (here without a password, as there is nobody to type it), and the
# source unpacked in their home, as a clone would leave it.
# The host's name resolves, as the installer's /etc/hosts makes it (sudo warns on every call otherwise).
printf '127.0.1.1\t%s\n' "$(hostname)" >>/etc/hosts
apt-get update -qq
apt-get install -y -qq --no-install-recommends sudo >/tmp/apt.log
useradd --create-home --shell /bin/bash --groups sudo crew
echo 'crew ALL=(ALL:ALL) NOPASSWD: ALL' >/etc/sudoers.d/crew
chmod 0440 /etc/sudoers.d/crew
crew_env=(HOME=/home/crew USER=crew LOGNAME=crew SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin
  LANG=C.UTF-8 DISPLAY="$display" CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}")
[ ! -f /tmp/extra-ca.crt ] || crew_env+=(NODE_EXTRA_CA_CERTS=/tmp/extra-ca.crt)
as_crew() {
  setpriv --reuid crew --regid crew --init-groups env -i "${crew_env[@]}" "$@"
}
as_crew mkdir /home/crew/larkspan
as_crew tar -C /home/crew/larkspan -xf /tmp/larkspan-src.tar
cd /home/crew/larkspan

# 1. No registry answers: the run command stops at the step that fetches Node.js.
status=0
as_crew npm_config_registry=http://127.0.0.1:9 npm_config_fetch_retries=0 \
  bash scripts/run.sh >/tmp/offline.log 2>&1 </dev/null || status=$?
echo "$status" >"$state/offline.status"
echo "[$SECONDS s] packages installed; with no registry, the run command stopped with status $status"

# 2. The same as root through sudo: refused.
as_crew sudo bash scripts/run.sh >/tmp/sudo.log 2>&1 </dev/null || true

# 3. For real, in the background; the check begins once it starts the program.
# Not through as_crew, so that $! is setpriv, which becomes env, bash and, by run.sh's exec, the
# program itself.
setpriv --reuid crew --regid crew --init-groups env -i "${crew_env[@]}" \
  bash scripts/run.sh >/tmp/run.log 2>&1 </dev/null &
app=$!
until grep -q '^==> starting Larkspan' /tmp/run.log; do
  kill -0 "$app" 2>/dev/null || { touch "$state/ended"; exit 1; }
  sleep 0.2
done
touch "$state/started"
echo "[$SECONDS s] built; the run command started Larkspan"
until [ -e "$state/checked" ]; do
  if ! kill -0 "$app" 2>/dev/null; then
    touch "$state/ended"
    break
  fi
  sleep 0.1
done
# run.sh ends in exec: the process is the program's, running with the user id its status names.
if [ "$(readlink "/proc/$app/exe" 2>/dev/null)" = /home/crew/larkspan/build/larkspan ]; then
  awk '/^Uid:/ { print $3 }' "/proc/$app/status" >"$state/app-uid"
else
  echo "that of $(readlink "/proc/$app/exe" 2>/dev/null || echo 'a process that ended')" >"$state/app-uid"
fi
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true

/usr/bin/node --version >"$state/system-node" 2>&1 || true
dpkg --verify nodejs npm >"$state/dpkg-verify" 2>&1 || true
own=/home/crew/.cache/larkspan/node-20.20.2-npm-11.6.2/node_modules/.bin
as_crew bash -c 'PATH=$0:$PATH; echo "$(node --version) $(npm --version)"' "$own" >"$state/own-node" 2>&1 || true
echo "the root after set-up: $(du -sxm --exclude=/var/cache/apt/archives / 2>/dev/null | cut -f1) MB on disk," \
  "$(dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed') packages installed"
touch "$state/done"

#!/usr/bin/env bash
# The README's set-up as a desktop user meets it on a fresh Debian 12: in a fresh root, a user who
# has sudo unpacks this source tree into their home and runs the run command as themself. First
# with the npm registry out of reach (the step that fetches Node.js names itself, shows npm's error
# and stops), then with root's sudo (refused: the tree is the user's), then for real. Checked: the
# window and its first page on the screen, the app running as the user with its database in their
# home, every file of the tree still theirs, and the system's node and npm as Debian installed them.
#   fresh-user.sh SOURCE_DIR CACHE_DIR [ARTIFACTS_DIR]
# Needs root (mounts, pivot_root), debootstrap, the Debian archive and the npm registry. CACHE_DIR
# is the package test's: the bare root and the downloaded packages are shared with it.
# KEEP_ROOT=1 leaves the unpacked root in /var/tmp for a look afterwards.
set -euo pipefail
src="$(realpath "$1")"
cache="$(mkdir -p "$2" && realpath "$2")"
artifacts="${3:-$cache}"
mirror="${LARKSPAN_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../package/fresh-root.sh
. "$here/../package/fresh-root.sh"
[ "$(id -u)" -eq 0 ] || { echo "fresh-user.sh needs root (mounts, pivot_root)"; exit 77; }

fresh_work
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

phase "unpacking a fresh Debian 12 root"
fresh_root "$cache" "$work" "$mirror" "$root"
echo "the bare root: $(du -sxm "$root" | cut -f1) MB"
# The tree as a clone has it: tracked files and new ones not ignored, no build or packages.
git -C "$src" ls-files -z --cached --others --exclude-standard | (cd "$src" && tar --null -T - -cf -) \
  >"$root/tmp/larkspan-src.tar"
cp "$here/in-root-user.sh" "$root/tmp/in-root-user.sh"
# Certificate authorities this machine adds for Node (an intercepting proxy's) go with the user.
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  cp "$NODE_EXTRA_CA_CERTS" "$root/tmp/extra-ca.crt"
fi
start_display "$work"

phase "the run command as a user, in the fresh root"
enter_root "$root" "$cache/archives" /tmp/in-root-user.sh "$display" >"$work/in-root.log" 2>&1 &
ns=$!
state="$root/tmp/state"
# Packages, Node.js, the interface's packages and the build: well within 35 minutes even here.
until [ -e "$state/started" ] || [ -e "$state/ended" ] || [ $((SECONDS - t0)) -ge 2100 ]; do
  kill -0 "$ns" 2>/dev/null || break
  sleep 0.2
done
show() { echo "--- $1:" >&2; cat "$2" >&2 2>/dev/null || true; }

# Unreachable registry: after the packages, the Node.js step fails with npm's own error.
log="$root/tmp/offline.log"
status="$(cat "$state/offline.status" 2>/dev/null || echo none)"
[ "$status" != none ] && [ "$status" -ne 0 ] || bad "with no registry, the run command's status is $status"
for text in "ECONNREFUSED" "npm could not fetch Node.js" \
  "run.sh: failed while installing the packages Larkspan needs"; do
  grep -qF "$text" "$log" 2>/dev/null || bad "with no registry, the output lacks '$text'"
done
grep -q '^==> configuring' "$log" 2>/dev/null && bad "with no registry, the run command went on"
[ "$fail" -eq 0 ] || show "the run command with no registry" "$log"

# Root through sudo in the user's tree: refused.
grep -qF "This tree belongs to crew: run the command as crew, without sudo: bash scripts/run.sh" \
  "$root/tmp/sudo.log" 2>/dev/null || { bad "sudo bash scripts/run.sh was not refused"; show "sudo" "$root/tmp/sudo.log"; }

# The real run.
if [ ! -e "$state/started" ]; then
  bad "the run command did not get to starting Larkspan"
  show "the run command" "$root/tmp/run.log"
  show "the root's steps" "$work/in-root.log"
  exit 1
fi
phase "built; larkspan started by the run command"
check_running "$root" "$work" "$display" "$artifacts/run-as-user-first-page.png"
touch "$state/checked"
start=$SECONDS
until [ -e "$state/done" ] || [ $((SECONDS - start)) -ge 120 ]; do
  kill -0 "$ns" 2>/dev/null || break
  sleep 0.1
done
wait "$ns" || { show "the root's steps" "$work/in-root.log"; bad "the root's steps failed"; }
ns=""

crew_uid="$(awk -F: '$1 == "crew" { print $3 }' "$root/etc/passwd")"
[ "$(cat "$state/app-uid")" = "$crew_uid" ] || bad "larkspan ran as uid $(cat "$state/app-uid"), not crew's"
foreign="$(find "$root/home/crew" ! -uid "$crew_uid" | head -5)"
[ -z "$foreign" ] || bad "not crew's in crew's home: $foreign"
[ -e "$root/home/crew/larkspan/build/larkspan" ] || bad "no build/larkspan in crew's tree"
# The system's node and npm: Debian's, unchanged, and nothing of Node's in /usr/local.
grep -q '^v18\.' "$state/system-node" || bad "the system's node is $(cat "$state/system-node")"
[ ! -s "$state/dpkg-verify" ] || bad "Debian's nodejs or npm changed: $(cat "$state/dpkg-verify")"
local_node="$(find "$root/usr/local" \( -name 'node*' -o -name 'npm*' -o -name 'npx*' \) | head -5)"
[ -z "$local_node" ] || bad "Node in /usr/local: $local_node"
grep -q '^v20\.20\.2 11\.6\.2$' "$state/own-node" || bad "the project's Node is $(cat "$state/own-node")"
if grep -iE 'npm warn|unknown (builtin|user|global|project) config' "$root/tmp/run.log"; then
  bad "npm warned during the run command"
fi
[ "$fail" -eq 0 ] || show "the run command" "$root/tmp/run.log"
grep -E '^\[|^the root after set-up' "$work/in-root.log" || true
[ "$fail" -ne 0 ] || phase "the run command worked for the user and left the system's Node alone"
exit "$fail"

#!/usr/bin/env bash
# The set-up commands' failure paths, on copies of this source tree: a step that fails names
# itself, shows the failing tool's own error and stops with a non-zero status; a tree that the
# user running the command cannot build in is refused before anything is written, saying what to do.
#   failures.sh SOURCE_DIR
# Needs root, to hand a copy to another user (nobody) and to run as that user.
set -euo pipefail
src="$(realpath "$1")"
[ "$(id -u)" -eq 0 ] || { echo "failures.sh needs root (it runs the commands as another user)"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

copy() {
  mkdir -p "$1"
  git -C "$src" ls-files -z --cached --others --exclude-standard | (cd "$src" && tar --null -T - -cf -) |
    tar -C "$1" -xf -
}
# expect NAME LOG STATUS TEXT...: STATUS is non-zero and the log holds every TEXT.
expect() {
  local name=$1 log=$2 status=$3 text
  shift 3
  [ "$status" -ne 0 ] || bad "$name: exit status 0"
  for text in "$@"; do
    grep -qF -- "$text" "$log" || bad "$name: the output lacks '$text'"
  done
  [ "$fail" -eq 0 ] || { echo "--- $name's output:" >&2; cat "$log" >&2; }
}
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups env -i HOME="$work/home" PATH="$PATH" LANG=C.UTF-8 "$@"
}
nobody="$(id -nu 65534)"

# 1. The interface's packages cannot be fetched (no registry answers, nothing cached): the build
#    step fails with npm's own error, and the command does not go on to start anything.
mine="$work/mine"
copy "$mine"
status=0
env npm_config_registry=http://127.0.0.1:9 npm_config_fetch_retries=0 npm_config_cache="$work/npm-cache" \
  CMAKE_BUILD_PARALLEL_LEVEL=2 bash "$mine/scripts/run.sh" >"$work/npm.log" 2>&1 || status=$?
expect "unreachable registry" "$work/npm.log" "$status" \
  "==> building Larkspan" "npm error code ECONNREFUSED" "run.sh: failed while building Larkspan"
grep -q '==> starting' "$work/npm.log" && bad "unreachable registry: run.sh went on to start Larkspan"
[ ! -e "$mine/build/larkspan" ] || bad "unreachable registry: a program was built"

# 2. Root (as through sudo) in a tree that belongs to a user: refused before anything is written,
#    for either command, naming the command to run as the user.
theirs="$work/theirs"
copy "$theirs"
chown -R 65534:65534 "$theirs"
for command in run.sh test.sh; do
  status=0
  bash "$theirs/scripts/$command" >"$work/root-$command.log" 2>&1 || status=$?
  expect "root in $nobody's tree ($command)" "$work/root-$command.log" "$status" \
    "This tree belongs to $nobody: run the command as $nobody, without sudo: bash scripts/$command"
  left="$(find "$theirs" ! -user 65534)"
  [ -z "$left" ] || bad "root in $nobody's tree ($command): it wrote $left"
done

# 3. The user in a tree with parts that root made earlier, or in root's own tree: refused, listing
#    what is not theirs and the command that gives it back.
mkdir -p "$theirs/build" "$theirs/ui/node_modules/.bin"
chown 0:0 "$theirs/build" "$theirs/ui/node_modules/.bin"
while IFS='|' read -r name tree listed; do
  status=0
  as_nobody bash "$tree/scripts/run.sh" >"$work/user.log" 2>&1 || status=$?
  expect "$name" "$work/user.log" "$status" "Not yours" "  sudo chown -R $nobody: $listed"
  grep -q '==> ' "$work/user.log" && bad "$name: a step ran"
done <<TABLE
$nobody's tree with root's build and packages|$theirs|$theirs/build $theirs/ui/node_modules
root's tree|$mine|$mine $mine/build
TABLE
exit "$fail"

# Sourced by scripts/run.sh and scripts/test.sh: names each set-up step as it starts and, when one
# fails, which one it was, and refuses a tree that the user running the command cannot build in.

# step NAME COMMAND [ARG...]: runs COMMAND; when it fails, says which step failed and exits with
# its status. The command's own error (apt's, npm's, the compiler's) is printed above that line.
step() {
  local name=$1 status=0
  shift
  echo "==> $name"
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$0"): failed while $name (exit status $status); the error is above." >&2
    exit "$status"
  fi
}

# check_tree ROOT BUILD: as root, refuses a tree that belongs to someone else (built by root it
# would become root's, and the app would start as root with root's home and keyring); as anyone
# else, refuses a tree with parts they do not own (left by an earlier run as root), saying how to
# take them back.
check_tree() {
  local root=$1 build=$2 uid owner name command path
  uid="$(id -u)"
  owner="$(stat -c %u "$root")"
  command="bash scripts/$(basename "$0")"
  if [ "$uid" -eq 0 ]; then
    [ "$owner" -ne 0 ] || return 0
    name="$(id -nu "$owner" 2>/dev/null || echo "$owner")"
    echo "This tree belongs to $name: run the command as $name, without sudo: $command" >&2
    echo "It uses sudo itself where it installs packages. Run as root, it would leave root's files" \
      "in the tree and start Larkspan as root, with root's data and keyring." >&2
    exit 1
  fi
  local foreign=()
  for path in "$root" "$root/.git" "$build" "$root/ui/node_modules" "$root/ui/dist" \
    "$root/tests/e2e/node_modules" "$root/tests/browser/node_modules" \
    "$root/tests/hosted/node_modules" "$root/artifacts"; do
    [ -e "$path" ] || continue
    if [ "$path" = "$root" ]; then
      [ "$owner" -eq "$uid" ] || foreign+=("$path")
    elif [ -n "$(find "$path" ! -user "$uid" -print -quit 2>/dev/null)" ]; then
      foreign+=("$path")
    fi
  done
  [ ${#foreign[@]} -gt 0 ] || return 0
  echo "Not yours (an earlier run as root or another user made them), so the build cannot use them:" >&2
  printf '  %s\n' "${foreign[@]}" >&2
  echo "Take them back, then run $command again:" >&2
  echo "  sudo chown -R $(id -un): ${foreign[*]}" >&2
  exit 1
}

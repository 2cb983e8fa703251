#!/usr/bin/env bash
# Lints our own code: the host's C++ with clang-tidy (the checks in .clang-tidy, through the
# build's compile_commands.json), and the TypeScript of ui/ and tests/e2e/ with ESLint (each
# folder's eslint.config.js). Prints every finding and exits non-zero when there is one.
#   bash scripts/lint.sh [BUILD_DIR]      (default: $LARKSPAN_BUILD_DIR, else build/)
# clang-tidy runs LARKSPAN_LINT_JOBS files at a time (default: one per core).
# The fuzz targets are compiled only in the sanitizer tree (BUILD_DIR/sanitize); they are linted
# from its compile commands when that tree exists.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LARKSPAN_BUILD_DIR:-$root/build}}"
build="$(cd "$build" 2>/dev/null && pwd || echo "$build")"
failed=0

# C++: configuring is enough for the compile commands (no generated header is included).
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null || exit 1
fi
# One "-p DB FILE" triple per translation unit of ours: not third-party, not generated.
units() {
  python3 - "$root" "$@" <<'PY'
import json, os, sys
root = sys.argv[1]
ours = tuple(os.path.join(root, d) + os.sep for d in ("src", "platform", "tools", "tests", "bench", "config"))
seen = set()
for db in sys.argv[2:]:
    if not os.path.isfile(os.path.join(db, "compile_commands.json")):
        continue
    for entry in json.load(open(os.path.join(db, "compile_commands.json"))):
        f = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if f.startswith(ours) and f not in seen:
            seen.add(f)
            print("-p", db, f, sep="\n")
PY
}
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
units "$build" "$build/sanitize" |
  xargs -d '\n' -n 3 -P "${LARKSPAN_LINT_JOBS:-$(nproc)}" clang-tidy --quiet \
    --header-filter="^$root/(src|platform|tools|tests|bench|config)/" >"$log" 2>&1
status=$?
# clang's own count lines say nothing the findings do not.
grep -vE '^[0-9]+ (warning|error)s? (and [0-9]+ errors? )?generated\.$' "$log"
if [ $status -ne 0 ]; then
  echo "lint: clang-tidy found problems in the C++ (above)" >&2
  failed=1
fi

# TypeScript: the packages come from the lock files, as the build installs them, and ESLint runs on
# the project's Node (scripts/node.sh).
node_bin="$(bash "$root/scripts/node.sh" --bin)" || exit 1
export PATH="$node_bin:$PATH"
for dir in ui tests/e2e; do
  (
    cd "$root/$dir" || exit 1
    if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
      npm ci --no-audit --no-fund --loglevel=error || exit 1
    fi
    npx eslint --max-warnings 0 .
  ) || { echo "lint: ESLint found problems in $dir (above)" >&2; failed=1; }
done
exit $failed

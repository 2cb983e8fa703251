#!/usr/bin/env bash
# Formats every C++ file (clang-format, .clang-format) and every TypeScript file (Prettier,
# .prettierrc.json) that git tracks, in place.
#   bash scripts/format.sh            formats
#   bash scripts/format.sh --check    changes nothing; lists the files that are not formatted and
#                                     exits non-zero when there is one
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
check=0
case "${1:-}" in
  --check) check=1 ;;
  '') ;;
  *) echo "usage: bash scripts/format.sh [--check]" >&2; exit 2 ;;
esac

mapfile -t cpp < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.c')
mapfile -t ts < <(git ls-files -- '*.ts' '*.tsx')
# Prettier is one of the interface's packages, installed from its lock file as the build does,
# and runs on the project's Node (scripts/node.sh).
node_bin="$(bash scripts/node.sh --bin)"
export PATH="$node_bin:$PATH"
if [ ! -f ui/node_modules/.package-lock.json ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
fi
prettier=ui/node_modules/.bin/prettier

if [ $check -eq 0 ]; then
  printf '%s\0' "${cpp[@]}" | xargs -0 -P "$(nproc)" -n 8 clang-format -i
  "$prettier" --write --log-level warn "${ts[@]}"
  exit 0
fi

failed=0
unformatted=()
for f in "${cpp[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${unformatted[@]}"
  failed=1
fi
if ! different="$("$prettier" --list-different "${ts[@]}")"; then
  failed=1
  printf 'not formatted: %s\n' $different
fi
if [ $failed -ne 0 ]; then
  echo "format: files above are not formatted; run: bash scripts/format.sh" >&2
fi
exit $failed

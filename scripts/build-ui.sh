#!/usr/bin/env bash
# Builds the interface into ui/dist; installs its packages first when the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/../ui"
# The project's Node (scripts/node.sh) first on PATH, for npm, npx and the tools they start.
node_bin="$(bash ../scripts/node.sh --bin)"
export PATH="$node_bin:$PATH"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npx tsc --noEmit -p .
npx vite build --logLevel warn "$@"

#!/usr/bin/env bash
# Builds Larkspan and runs every test: host tests, interface tests and end-to-end tests, all
# registered with CTest. Installs what it needs first (Debian 12, as root).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" --test
build="${LARKSPAN_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DLARKSPAN_TESTS=ON >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"

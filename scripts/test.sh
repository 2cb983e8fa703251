#!/usr/bin/env bash
# Builds Larkspan and runs every test: host tests, interface tests and end-to-end tests, all
# registered with CTest. Installs what it needs first (Debian 12; packages through sudo unless run
# as root). Each set-up step is named; a failing one says so and stops.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LARKSPAN_BUILD_DIR:-$root/build}"
# shellcheck source=steps.sh
. "$root/scripts/steps.sh"
check_tree "$root" "$build"
step "installing the packages the build and the tests need" bash "$root/scripts/install-deps.sh" --test
configure() { cmake -S "$root" -B "$build" -G Ninja -DLARKSPAN_TESTS=ON >/dev/null; }
step "configuring the build in $build" configure
step "building Larkspan and its tests" cmake --build "$build"
cd "$build"
ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"

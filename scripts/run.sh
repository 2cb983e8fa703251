#!/usr/bin/env bash
# Builds Larkspan and starts it, as the user who runs it. Installs what it needs first (Debian 12;
# packages through sudo unless run as root). Each step is named; a failing one says so and stops.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LARKSPAN_BUILD_DIR:-$root/build}"
# shellcheck source=steps.sh
. "$root/scripts/steps.sh"
check_tree "$root" "$build"
step "installing the packages Larkspan needs" bash "$root/scripts/install-deps.sh"
# A new tree builds the app alone; one the test command made keeps its settings.
configure() {
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" >/dev/null
  else
    cmake -S "$root" -B "$build" -G Ninja -DLARKSPAN_TESTS=OFF >/dev/null
  fi
}
step "configuring the build in $build" configure
step "building Larkspan" cmake --build "$build" --target larkspan
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Larkspan is built ($build/larkspan) but needs a graphical session to start; none is set" \
    "(no DISPLAY or WAYLAND_DISPLAY). Start it from a desktop session." >&2
  exit 1
fi
echo "==> starting Larkspan"
exec "$build/larkspan"

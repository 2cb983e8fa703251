#!/usr/bin/env bash
# Builds Larkspan and starts it. Installs what it needs first (Debian 12, as root).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${LARKSPAN_BUILD_DIR:-$root/build}"
# A new tree builds the app alone; one the test command made keeps its settings.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" >/dev/null
else
  cmake -S "$root" -B "$build" -G Ninja -DLARKSPAN_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target larkspan
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Larkspan needs a graphical display; none is set (no DISPLAY or WAYLAND_DISPLAY). On a machine without one, run: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
exec "$build/larkspan"

#!/usr/bin/env bash
# Configures and builds the sanitizer tree: the host and its tests built with clang,
# AddressSanitizer and UBSan, and the fuzz targets. It embeds an interface already built.
# Usage: sanitize-build.sh TREE UI_DIST
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="${1:?usage: sanitize-build.sh TREE UI_DIST}"
ui="${2:?usage: sanitize-build.sh TREE UI_DIST}"
# -O1 with line tables: quick to build, fast enough to fuzz, and every report has its lines.
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  -DLARKSPAN_TESTS=ON -DLARKSPAN_GUI=OFF -DLARKSPAN_FUZZ=ON "-DLARKSPAN_UI_PREBUILT=$ui" >/dev/null
cmake --build "$tree"

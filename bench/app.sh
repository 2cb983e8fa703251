#!/usr/bin/env bash
# Prints figures for the desktop app; never fails a test run.
#   bash bench/app.sh [runs]      (default 10; needs a built tree: cmake --build build)
# - binary size, and how much of it is the embedded interface (brotli-compressed)
# - time from exec to the first page drawn, under Xvfb: median and range of N runs. "Drawn" is
#   the moment the page background (#0f1115) shows in the middle of the window, sampled from the screen.
# - idle memory of the host and every web-engine child process (RSS and PSS, summed), 3 s after
#   the page is drawn.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LARKSPAN_BUILD_DIR:-$root/build}"
bin="$build/larkspan"
runs="${1:-10}"
[ -x "$bin" ] || { echo "build first: cmake --build build" >&2; exit 1; }

size=$(stat -c %s "$bin")
assets=$(stat -c %s "$(find "$build" -name 'embedded_assets.cpp.o' | head -1)")
dist=$(du -sb "$root/ui/dist" | cut -f1)
printf 'binary size: %.1f MiB (stripped: %.1f MiB); interface: %.0f KiB built, its compressed table an object of %.0f KiB\n' \
  "$(echo "$size/1048576" | bc -l)" "$(strip -o /tmp/larkspan-stripped "$bin" && stat -c %s /tmp/larkspan-stripped | awk '{print $1/1048576}')" \
  "$(echo "$dist/1024" | bc -l)" "$(echo "${assets:-0}/1024" | bc -l)"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
xvfb=$!
until [ -s "$work/display" ]; do sleep 0.01; done
export DISPLAY=":$(head -1 "$work/display")"

descendants() { local p=$1; for c in $(pgrep -P "$p"); do descendants "$c"; echo "$c"; done; }
drawn() { /usr/bin/import -silent -window root -crop 1x1+640+410 -depth 8 txt:- 2>/dev/null | grep -qi '#0F1115'; }

times=()
for i in $(seq 1 "$runs"); do
  home="$work/home$i"; mkdir -p "$home"
  start=$(date +%s%N)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    dbus-run-session -- "$bin" >/dev/null 2>&1 &
  pid=$!
  until drawn; do sleep 0.005; done
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
  if [ "$i" -eq "$runs" ]; then
    sleep 3
    rss=0; pss=0
    for p in $(descendants "$pid"); do
      [ -r "/proc/$p/smaps_rollup" ] || continue
      case "$(cat "/proc/$p/comm")" in dbus-*) continue ;; esac  # the private session bus is not the app
      r=$(awk '/^Rss:/{print $2}' "/proc/$p/smaps_rollup"); s=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup")
      rss=$((rss + ${r:-0})); pss=$((pss + ${s:-0}))
    done
    printf 'idle memory (host + web engine): RSS %d MiB, PSS %d MiB\n' $((rss / 1024)) $((pss / 1024))
  fi
  for p in $(descendants "$pid") "$pid"; do kill -9 "$p" 2>/dev/null || true; done
  wait "$pid" 2>/dev/null || true
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
n=${#sorted[@]}
printf 'exec to first page drawn (%d runs): median %d ms, range %d–%d ms\n' "$n" "${sorted[$((n / 2))]}" "${sorted[0]}" "${sorted[$((n - 1))]}"
kill "$xvfb" 2>/dev/null || true

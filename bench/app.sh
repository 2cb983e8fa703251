#!/usr/bin/env bash
# Start-up time and idle memory of the desktop app beside two floors, measured in the same run: a
# bare WebKitGTK window with the app's own engine set-up (bench/app/floor_window.cpp) showing a
# page of the app's background colour (the empty page), and the same window showing the app's
# first page as plain markup (the markup page): the Dashboard as the app drew it with its data,
# saved in this run by bench_app_marks (bench/app/marks_main.cpp) with its scripts taken out and
# its style sheets written in. The markup page is the figure to steer by: what the app costs beyond
# it is what running the interface's script costs before its first page shows. Then where the
# app's start-up time goes, step by step, from the steps bench_app_marks notes in the host and the
# marks the page sets (ui/components/startupMarks.ts). Prints figures and never fails a test run.
#   bash bench/app.sh [runs]      (default 10 of each; needs a built tree: cmake --build build)
#   LARKSPAN_APP=OTHER/build/larkspan LARKSPAN_APP_DIST=OTHER/ui/dist bash bench/app.sh
#                                 measures another build's app against this tree's floor
#
# Every run starts on a fresh Xvfb display and a fresh session bus, both started before the clock
# runs; the app and the floor take turns, each on a home of its own that an unmeasured first run
# prepared (the app's holds a database with a business profile, so it opens on the Dashboard).
# bench_app_marks is the app with its start-up steps noted; it takes its turn too, on a home of its
# own with the same database, and its first (unmeasured) run saves the markup page.
# bench_probe starts the program in a session of its own and reads the window's pixels every
# millisecond; it refuses a display that already shows a window and a window of any other process.
# - exec to window mapped, to the page background (#0f1115) showing, and, for the app, to the
#   first page drawn (the sidebar and the page title); the empty page is drawn when its background
#   shows, the markup page when its sidebar and title do. Also the CPU time all the program's processes had used by then, which a
#   busy machine disturbs less than the wall-clock times.
# - idle memory IDLE seconds (default 3) after drawing, of every process of the program's
#   session, each counted once: the host, the web process, the network process and the sandbox's
#   launchers (bwrap, xdg-dbus-proxy). The session bus and the accessibility bus it starts are
#   not the program's and are not counted (nor are bench_app_marks's runs). The footprint counts
#   every physical page the session uses once (bench/app/footprint.cpp): unlike the PSS sum, also
#   printed, it does not drop when other programs on the machine happen to share the same
#   libraries. USS: pages of one process alone, summed. Then the parts of the footprint (a mapped
#   library or file, a process's anonymous memory or heap) where the app and the markup page
#   differ.
# - the start-up's steps: each step's median time from exec over bench_app_marks's runs, and its
#   gap from the step before it. Host steps: the window shown, the page's load committed and
#   finished, each asset asked and served, each call asked and answered (a step seen more than
#   once in a run is numbered). Page steps: the document's and each script's fetch (the engine's
#   timings), the main script started and run, the profile and the first page's code asked and
#   there, each render of the shell begun, the profile check done, the first page's render begun,
#   the frame committed and painted, the page's data asked, answered and painted.
# - the binary's size and the first page's script and style bytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LARKSPAN_BUILD_DIR:-$root/build}"
runs="${1:-10}"
idle="${IDLE:-3}"
app_bin="${LARKSPAN_APP:-$build/larkspan}"
app_dist="${LARKSPAN_APP_DIST:-$root/ui/dist}"
[ -x "$app_bin" ] || { echo "build first: cmake --build build" >&2; exit 1; }
if ! log=$(cmake --build "$build" --target bench_floor_window bench_probe bench_footprint bench_dataset bench_app_marks 2>&1); then
  echo "$log" >&2
  exit 1
fi
probe="$build/bench/bench_probe"

# Sizes.
bin="$app_bin"
strip -o /tmp/larkspan-bench-stripped "$bin"
stripped=$(stat -c %s /tmp/larkspan-bench-stripped)
rm -f /tmp/larkspan-bench-stripped
# The embedded table's object is looked for in this tree's build only: a binary given from
# elsewhere has no build folder to search (and its folder may be any large tree).
table=""
if [ "$app_bin" -ef "$build/larkspan" ]; then
  table=$(find "$build/src" -name 'embedded_assets.cpp.o' | head -1)
  table=$(if [ -n "$table" ]; then size -A "$table" | awk '$1 == ".rodata" {print $2}'; fi)
fi
dist=$(du -sb "$app_dist" | cut -f1)
compressed=$(if [ -n "$table" ]; then printf '%.0f KiB' "$(echo "$table/1024" | bc -l)"; else echo 'not measured'; fi)
printf 'binary: %.1f MiB stripped (%.1f MiB with debug information); interface: %.0f KiB built, %s compressed in the binary\n' \
  "$(echo "$stripped/1048576" | bc -l)" "$(echo "$(stat -c %s "$bin")/1048576" | bc -l)" \
  "$(echo "$dist/1024" | bc -l)" "$compressed"
bash "$root/scripts/node.sh" node "$root/bench/app/first-page.mjs" "$app_dist"

work=$(mktemp -d)
measuring=0
xvfb=""
bus=""
session=""
stop_run() {
  if [ -n "$session" ]; then
    kill -9 -- "-$session" 2>/dev/null || true
    # Wait until every process of the session is gone, so the next run starts on an idle machine.
    while ps -eo sid= | grep -qx " *$session"; do sleep 0.02; done
    session=""
  fi
  if [ -n "$bus" ]; then kill "$bus" 2>/dev/null || true; wait "$bus" 2>/dev/null || true; bus=""; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; xvfb=""; fi
}
trap 'stop_run; rm -rf "$work"' EXIT

# Memory of every process in session $1, each once: "role pss_kib uss_kib" per process.
session_memory() {
  local sid=$1 pid s comm
  for pid in $(ps -eo pid=,sid= | awk -v s="$sid" '$2 == s {print $1}'); do
    [ -r "/proc/$pid/smaps_rollup" ] || continue
    comm=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    case "$comm" in
      WebKitWebProces*) role=web ;;
      WebKitNetworkPr*) role=network ;;
      bwrap | xdg-dbus-proxy) role=sandbox ;;
      *) if [ "$pid" = "$sid" ]; then role=host; else role="other:$comm"; fi ;;
    esac
    s=$(awk '/^Pss:/{p=$2} /^Private_(Clean|Dirty):/{u+=$2} END{print p+0, u+0}' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
    echo "$role $s"
  done
}

# One run of KIND (app, floor, markup or marks); appends
# "kind window background page pss uss host web network sandbox other cpu footprint" (marks:
# "marks window background page" and its steps to $work/steps).
one_run() {
  local kind=$1 home="$work/home-$1" program args=() program_args=()
  case "$kind" in
    app) program="$app_bin"; args=(--page) ;;
    floor) program="$build/bench/bench_floor_window" ;;
    markup) program="$build/bench/bench_floor_window"; args=(--page); program_args=("$work/first-page.html") ;;
    marks)
      program="$build/bench/bench_app_marks"; args=(--page); rm -f "$work/marks"
      program_args=("$work/marks")
      [ -s "$work/first-page.html" ] || program_args+=("$work/first-page.html")
      ;;
  esac
  rm -f "$work/display"
  Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  until [ -s "$work/display" ] && [ "$(wc -l <"$work/display")" -ge 1 ]; do sleep 0.01; done
  local env=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" DISPLAY=":$(head -1 "$work/display")"
    LANG=C.UTF-8 GTK_USE_PORTAL=0)
  env "${env[@]}" dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>/dev/null &
  bus=$!
  until [ -s "$work/bus" ] && [ "$(wc -l <"$work/bus")" -ge 1 ]; do sleep 0.01; done
  local line
  if ! line=$(env "${env[@]}" DBUS_SESSION_BUS_ADDRESS="$(head -1 "$work/bus")" "$probe" "${args[@]}" -- "$program" "${program_args[@]}" 2>"$work/probe.err"); then
    echo "  $kind: not measured: $(cat "$work/probe.err")" >&2
    session=$(awk '{print $2}' <<<"$line")
    stop_run
    return 0
  fi
  local start
  read -r _ session _ window _ background _ page _ cpu _ start <<<"$line"
  if [ "$kind" = marks ]; then
    # The page answers its marks once its data is drawn, a moment after the probe saw the page.
    local waited=0
    until [ -s "$work/marks" ] || [ "$waited" -ge 2000 ]; do sleep 0.01; waited=$((waited + 1)); done
    if [ -s "$work/marks" ]; then
      echo "marks $window $background $page" >>"$work/results"
      if [ "$measuring" = 1 ]; then
        awk -v t0="$start" '{ name = $2 ": " $3; for (i = 4; i <= NF; i++) name = name " " $i
          if (++seen[name] > 1) name = name " #" seen[name]; printf "%.1f %s\n", $1 - t0, name }' "$work/marks" >>"$work/steps"
      fi
    else
      echo "  marks: the page's marks did not come within 20 s" >&2
    fi
    stop_run
    return 0
  fi
  sleep "$idle"
  session_memory "$session" >"$work/mem"
  local footprint
  "$build/bench/bench_footprint" "$session" >"$work/footprint" || true
  footprint=$(awk '$1 == "footprint" {print $2}' "$work/footprint")
  if [ "$measuring" = 1 ]; then
    awk -v k="$kind" '$1 == "part" { name = $3; for (i = 4; i <= NF; i++) name = name " " $i; print k, 0, $2, name }' \
      "$work/footprint" >>"$work/parts"
  fi
  awk -v k="$kind" -v w="$window" -v b="$background" -v p="$page" -v c="$cpu" -v f="${footprint:-0}" '
    { pss += $2; uss += $3; r = $1; sub(/:.*/, "", r); by[r] += $2 }
    END { printf "%s %d %d %d %d %d %d %d %d %d %d %d %d\n", k, w, b, p, pss, uss, by["host"], by["web"], by["network"], by["sandbox"], by["other"], c, f }
  ' "$work/mem" >>"$work/results"
  grep '^other:' "$work/mem" | sed "s/^/  $kind: also counted: /" >&2 || true
  stop_run
}

mkdir -p "$work/home-app/.config/com.larkspan.app" "$work/home-marks/.config/com.larkspan.app" "$work/home-floor" \
  "$work/home-markup"
for k in app marks floor markup; do mkdir -p -m 700 "$work/home-$k/runtime"; done
"$build/bench/bench_dataset" "$work/home-app/.config/com.larkspan.app"
"$build/bench/bench_dataset" "$work/home-marks/.config/com.larkspan.app"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "warming up (one unmeasured run of each; the first saves the markup page) ..."
one_run marks
if [ ! -s "$work/first-page.html" ]; then
  echo "bench_app_marks did not save the first page; nothing measured" >&2
  exit 1
fi
printf 'markup page: %.0f KiB (the Dashboard as drawn with its data, scripts taken out, style written in)\n' \
  "$(echo "$(stat -c %s "$work/first-page.html")/1024" | bc -l)"
one_run app; one_run floor; one_run markup
: >"$work/results"
: >"$work/steps"
measuring=1
echo "measuring $runs runs of each, taking turns ..."
for i in $(seq 1 "$runs"); do one_run app; one_run floor; one_run markup; one_run marks; done

# Median and range of column $2 for kind $1.
stat_of() { awk -v k="$1" -v c="$2" '$1 == k {print $c}' "$work/results" | sort -n | awk '
  { v[NR] = $1 } END { if (NR == 0) { print "- - - 0"; exit } print v[int((NR + 1) / 2)], v[1], v[NR], NR }'; }
ratio() { echo "if ($2 > 0) $1/$2 else 0" | bc -l; }
row() {  # label, column, unit divisor, unit name
  local a f m
  read -r am alo ahi an <<<"$(stat_of app "$2")"
  read -r fm flo fhi fn <<<"$(stat_of floor "$2")"
  read -r mm mlo mhi mn <<<"$(stat_of markup "$2")"
  if [ "$an" = 0 ] || [ "$fn" = 0 ] || [ "$mn" = 0 ]; then printf '%-30s not measured\n' "$1"; return; fi
  a=$(echo "$am/$3" | bc -l); f=$(echo "$fm/$3" | bc -l); m=$(echo "$mm/$3" | bc -l)
  printf '%-30s %6.0f %-3s (%5.0f–%-5.0f) %6.0f %-3s (%5.0f–%-5.0f) %6.0f %-3s (%5.0f–%-5.0f) %5.2f× %5.2f×\n' "$1" \
    "$a" "$4" "$(echo "$alo/$3" | bc -l)" "$(echo "$ahi/$3" | bc -l)" \
    "$f" "$4" "$(echo "$flo/$3" | bc -l)" "$(echo "$fhi/$3" | bc -l)" \
    "$m" "$4" "$(echo "$mlo/$3" | bc -l)" "$(echo "$mhi/$3" | bc -l)" \
    "$(ratio "$am" "$fm")" "$(ratio "$am" "$mm")"
}
echo "load average of the machine ($(nproc) processors): $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
read -r _ _ _ napp <<<"$(stat_of app 2)"
read -r _ _ _ nfloor <<<"$(stat_of floor 2)"
read -r _ _ _ nmarkup <<<"$(stat_of markup 2)"
echo
printf '%-30s %-27s %-27s %-27s %s\n' "medians (range)" "Larkspan ($napp runs)" "empty page ($nfloor runs)" \
  "markup page ($nmarkup runs)" "ratio to empty, to markup"
row "exec to window mapped" 2 1 ms
row "exec to background drawn" 3 1 ms
row "exec to first page drawn" 4 1 ms
row "CPU time to first page drawn" 12 1 ms
row "idle memory, footprint" 13 1024 MiB
row "idle memory, PSS sum" 5 1024 MiB
row "  host" 7 1024 MiB
row "  web process" 8 1024 MiB
row "  network process" 9 1024 MiB
row "  sandbox launchers" 10 1024 MiB
row "idle memory, private (USS)" 6 1024 MiB
# Where the footprint goes beyond the markup page's: each part's median over the runs (0 in a run
# that lacks it), the parts that differ by 512 KiB or more.
if [ -s "$work/parts" ]; then
  echo
  echo "idle footprint by part (median KiB; a page shared by processes counted once), where Larkspan and the markup page differ by 512 KiB or more:"
  awk -v napp="$napp" -v nfloor="$nmarkup" '
    { name = $4; for (i = 5; i <= NF; i++) name = name " " $i; v[$1, name, ++n[$1, name]] = $3; names[name] = 1 }
    function median(k, name, runs,   c, i, j, t, a) {
      c = n[k, name] + 0
      for (i = 1; i <= c; i++) a[i] = v[k, name, i]
      for (i = c + 1; i <= runs; i++) a[i] = 0
      for (i = 2; i <= runs; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return runs ? a[int((runs + 1) / 2)] : 0
    }
    END { for (name in names) { a = median("app", name, napp); f = median("markup", name, nfloor); if (a - f >= 512 || f - a >= 512) printf "%+8d  %8d  %8d  %s\n", a - f, a, f, name } }
  ' "$work/parts" | sort -rn | awk 'BEGIN { printf "%8s  %8s  %8s  %s\n", "more", "Larkspan", "markup", "part" } { print }'
fi
# The start-up step by step: each step's median over the marked runs, in the order of the medians.
read -r mkm _ _ nmarks <<<"$(stat_of marks 4)"
if [ -s "$work/steps" ] && [ "$nmarks" != 0 ]; then
  echo
  echo "where the start-up goes: bench_app_marks ($nmarks runs, first page drawn at a median $mkm ms from exec; Larkspan $(stat_of app 4 | cut -d' ' -f1) ms in the same runs)"
  printf '%9s %15s %7s  %s\n' "from exec" "(range)" "gap" "step"
  awk '{ name = $2; for (i = 3; i <= NF; i++) name = name " " $i; v[name, ++n[name]] = $1 }
    END {
      for (name in n) {
        c = n[name]
        for (i = 1; i <= c; i++) a[i] = v[name, i]
        for (i = 2; i <= c; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
        printf "%.1f %.1f %.1f %d %s\n", a[int((c + 1) / 2)], a[1], a[c], c, name
      }
    }' "$work/steps" | sort -n | awk -v runs="$nmarks" '
      { name = $5; for (i = 6; i <= NF; i++) name = name " " $i
        seen = ($4 < runs) ? sprintf(" (in %d of %d runs)", $4, runs) : ""
        printf "%9.1f  (%6.1f–%-6.1f) %+7.1f  %s%s\n", $1, $2, $3, (NR > 1 ? $1 - prev : $1), name, seen; prev = $1 }'
fi
# A figure that cannot be true is a defect of this benchmark, not a result.
awk '$4 < $3 || $3 < $2 || $2 < 20 { bad = 1 } END { exit !bad }' "$work/results" &&
  echo "warning: a run reported its page before its window or under 20 ms from exec; its figures are not physical" >&2
exit 0

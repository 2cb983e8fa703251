#!/bin/sh
# Runs one fuzz target for a bounded time, starting from its committed seeds and from what
# earlier runs in this build found. Fails on any crash, leak, sanitizer report, or an input
# that runs over 10 s; the input that did it is kept in WORK/found/ (replay it with
# `TARGET FILE`, and add it to the seeds once mended).
# Usage: run-fuzz.sh TARGET SEEDS WORK SECONDS
set -eu
target=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus" "$work/found"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/found/" "$work/corpus" "$seeds"

#!/bin/sh
# Passes when COMMAND fails and its output holds REPORT: a check that a failure is noticed
# for the right reason (a missing program fails too, but says something else).
# Usage: expect-failure.sh REPORT COMMAND [ARGS...]
report=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output" | tail -n 20
if [ "$status" -eq 0 ]; then
  echo "expected a failure, but the command succeeded" >&2
  exit 1
fi
if ! printf '%s\n' "$output" | grep -qF -- "$report"; then
  echo "the command failed (status $status) without reporting: $report" >&2
  exit 1
fi

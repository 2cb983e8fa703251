#!/bin/sh
# Runs the service tests (SMTP server, keyring) on a private bus, then checks that the SMTP
# password shows up nowhere: not in the run's output, not in the keyring's files, not in the
# messages the server received; neither as text nor in base64.
# Usage: run-service-tests.sh [--no-provider] TEST_BINARY GTEST_FILTER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
flag=
if [ "${1:-}" = "--no-provider" ]; then flag=--no-provider; export LARK_TEST_NO_PROVIDER=1; shift; fi
binary=$1
filter=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home"
export LARK_TEST_WORK="$work/run" LARK_TEST_HOME="$work/home"
mkdir -p "$LARK_TEST_WORK"
LARK_TEST_SMTP_PASSWORD="Pw-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')-$(printf 'S\303\251same \342\234\223')"
export LARK_TEST_SMTP_PASSWORD
status=0
"$here/with-keyring.sh" $flag "$binary" --gtest_filter="$filter" >"$work/output.log" 2>&1 || status=$?
cat "$work/output.log"
b64=$(printf %s "$LARK_TEST_SMTP_PASSWORD" | base64 -w0)
for needle in "$LARK_TEST_SMTP_PASSWORD" "$b64"; do
  if grep -rlF -- "$needle" "$work/output.log" "$work/home" "$work/run" >"$work/leaks" 2>/dev/null; then
    echo "The SMTP password appears in:" >&2
    cat "$work/leaks" >&2
    status=1
  fi
done
exit $status

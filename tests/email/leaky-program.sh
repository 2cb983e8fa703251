#!/bin/sh
# Stands in for a test program that prints the SMTP password (in base64 when given "base64"),
# to show that run-service-tests.sh catches it.
if [ "${LEAK_AS:-}" = base64 ]; then
  printf 'password in base64: %s\n' "$(printf %s "$LARK_TEST_SMTP_PASSWORD" | base64 -w0)"
else
  echo "logging in with $LARK_TEST_SMTP_PASSWORD"
fi

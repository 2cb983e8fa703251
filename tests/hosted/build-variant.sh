#!/usr/bin/env bash
# Builds the automation app configured for the hosted-service stand-in (tests/hosted/standin.mjs):
# the interface carries the stand-in's address and key, and the page policy admits its loopback
# origin. The port is chosen once, when the variant is first configured, and kept in
# OUT/standin.json for the tests. Usage: build-variant.sh OUT_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:?usage: build-variant.sh OUT_DIR}"
key="sb_publishable_standin0000000000000000000000000"
if [ -f "$out/standin.json" ] && [ -f "$out/CMakeCache.txt" ]; then
  url="$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' "$out/standin.json")"
else
  port="$(bash "$root/scripts/node.sh" node -e "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")"
  url="http://127.0.0.1:$port"
  mkdir -p "$out"
  cmake -S "$root" -B "$out" -G Ninja -DLARKSPAN_TESTS=ON -DLARKSPAN_HOSTED_VARIANT=ON \
    "-DLARKSPAN_EXTRA_CONNECT_SRC=$url" "-DLARKSPAN_UI_DIST=$out/ui-dist" \
    "-DLARKSPAN_UI_ENV=VITE_SUPABASE_URL=$url;VITE_SUPABASE_PUBLISHABLE_KEY=$key;VITE_STRIPE_CONNECT_CLIENT_ID=ca_standin00000000000000000000000000;VITE_WEB_APP_BASE_URL=https://web.example.test/" \
    >/dev/null
  printf '{"url":"%s","key":"%s"}\n' "$url" "$key" > "$out/standin.json"
fi
cmake --build "$out" --target larkspan-automation

#!/usr/bin/env bash
# Every generated icon has the size and format its name says, and the Windows and macOS icon
# files hold the sizes those systems pick from.
set -euo pipefail
icons="$(cd "$(dirname "$0")/../../icons" && pwd)"
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# file, format and size as identify prints them
while read -r file want; do
  got="$(identify -format '%m %wx%h\n' "$icons/$file" 2>&1 | head -1)" || true
  [ "$got" = "$want" ] || bad "$file is '$got', expected '$want'"
done <<'TABLE'
32x32.png PNG 32x32
128x128.png PNG 128x128
128x128@2x.png PNG 256x256
hicolor/16x16.png PNG 16x16
hicolor/32x32.png PNG 32x32
hicolor/48x48.png PNG 48x48
hicolor/64x64.png PNG 64x64
hicolor/128x128.png PNG 128x128
hicolor/256x256.png PNG 256x256
hicolor/512x512.png PNG 512x512
TABLE

# The drawing every icon is made from: an SVG document that renders at its declared size.
grep -q '<svg ' "$icons/larkspan.svg" || bad "larkspan.svg is not an SVG document"
[ "$(rsvg-convert "$icons/larkspan.svg" | identify -format '%wx%h' -)" = 256x256 ] || bad "larkspan.svg does not render at 256x256"

# Every PNG carries an alpha channel, so the rounded corners stay clear on any background.
for f in "$icons"/*.png "$icons"/hicolor/*.png; do
  [ "$(identify -format '%A' "$f")" != False ] || bad "${f#"$icons"/} has no alpha channel"
done

ico="$(icotool --list "$icons/icon.ico" 2>&1)" || bad "icon.ico is not an icon file: $ico"
sizes="$(sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' <<<"$ico" | sort -n | tr '\n' ' ')"
[ "$sizes" = "16x16 32x32 48x48 256x256 " ] || bad "icon.ico holds '$sizes' (32-bit), expected 16x16 32x32 48x48 256x256"

icns="$(icns2png --list "$icons/icon.icns" 2>&1)" || bad "icon.icns is not an icon family: $icns"
for want in 16x16 32x32 128x128 256x256 512x512; do
  grep -qE "^ +'[a-z0-9]{4}' $want 32-bit icon" <<<"$icns" || bad "icon.icns has no 32-bit $want image"
done

exit "$fail"

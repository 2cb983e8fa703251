#!/usr/bin/env bash
# Makes every icon from icons/larkspan.svg: the packaging icons (32x32.png, 128x128.png,
# 128x128@2x.png, icon.ico, icon.icns) and the sizes a Linux desktop looks for (icons/hicolor/).
# The results are committed; run this again after changing the drawing.
# Needs rsvg-convert (librsvg2-bin), icotool (icoutils) and png2icns (icnsutils).
set -euo pipefail
icons="$(cd "$(dirname "$0")/../icons" && pwd)"
svg="$icons/larkspan.svg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert --width "$1" --height "$1" --format png --output "$2" "$svg"; }

for size in 16 32 48 64 128 256 512; do
  render "$size" "$work/$size.png"
done

cp "$work/32.png" "$icons/32x32.png"
cp "$work/128.png" "$icons/128x128.png"
cp "$work/256.png" "$icons/128x128@2x.png"
# 256 px is stored as PNG inside the .ico, as Windows expects for that size.
icotool --create --output "$icons/icon.ico" "$work/16.png" "$work/32.png" "$work/48.png" --raw="$work/256.png"
png2icns "$icons/icon.icns" "$work/16.png" "$work/32.png" "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null

mkdir -p "$icons/hicolor"
for size in 16 32 48 64 128 256 512; do
  cp "$work/$size.png" "$icons/hicolor/${size}x${size}.png"
done

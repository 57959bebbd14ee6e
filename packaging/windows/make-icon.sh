#!/usr/bin/env bash
# Draws the program icon (the shapes of packaging/kpxrepair.svg: a layout
# page with buttons) with ImageMagick and writes kpxrepair.ico beside this
# script, at the sizes Windows shows. Run it again after changing the shapes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 64x64 xc:none \
  -stroke black -strokewidth 2 -fill white -draw "roundrectangle 10,4 54,60 3,3" \
  -draw "line 16,14 48,14" -draw "line 16,52 48,52" \
  -strokewidth 1.5 \
  -fill white -draw "rectangle 16,20 30,30" \
  -fill yellow -draw "rectangle 34,20 48,30" \
  -fill maroon -draw "rectangle 16,34 30,44" \
  -fill yellow -draw "rectangle 34,34 48,44" \
  "$tmp/icon-64.png"
for s in 48 32 16; do convert "$tmp/icon-64.png" -resize ${s}x${s} "$tmp/icon-$s.png"; done
convert "$tmp/icon-16.png" "$tmp/icon-32.png" "$tmp/icon-48.png" "$tmp/icon-64.png" "$here/kpxrepair.ico"
echo "make-icon: $here/kpxrepair.ico"

#!/usr/bin/env bash
# Renders the desktop icons in packaging/icons with ImageMagick: the logo mark
# from ui/brand/logo-mark.png on a light rounded tile with a dark rim, so the
# icon reads on dark panels as well as light ones. The build installs the
# committed copies; run this again after the logo changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Drawn once at 1024 x 1024, then scaled down with smoothing for every size.
convert -size 1024x1024 xc:none \
  -fill '#f4f1ea' -stroke '#26231f' -strokewidth 40 \
  -draw "roundrectangle 36,36 987,987 190,190" \
  PNG32:"$work/tile.png"
convert "$root/ui/brand/logo-mark.png" -filter Lanczos -resize 640x640 PNG32:"$work/mark.png"
convert "$work/tile.png" "$work/mark.png" -gravity center -geometry +0+16 -composite \
  PNG32:"$work/icon.png"

for size in 16 32 48 64 128 256; do
  dir="$root/packaging/icons/${size}x${size}"
  mkdir -p "$dir"
  convert "$work/icon.png" -filter Lanczos -resize "${size}x${size}" -strip \
    PNG32:"$dir/com.brenmoor.keelbox.png"
done

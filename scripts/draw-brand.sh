#!/usr/bin/env bash
# Draws the two brand images in ui/brand with ImageMagick: the logo mark
# (192 x 192, black on transparent; the style sheet inverts it on the dark
# theme) and the 64 x 64 page icon. The mark is a stick standing in a toll
# gate, with the vane across the top.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/ui/brand"
mkdir -p "$out"

mark() {  # mark <size> <file>: drawn on a 192 grid, scaled down with smoothing
  convert -size 768x768 xc:none \
    -fill none -stroke black -strokewidth 56 -draw "rectangle 308,332 460,644" \
    -stroke none -fill black \
    -draw "rectangle 68,148 124,700" -draw "rectangle 644,148 700,700" \
    -draw "rectangle 68,148 700,204" \
    -draw "rectangle 350,420 374,520" -draw "rectangle 394,420 418,520" \
    -draw "rectangle 40,80 728,136" \
    -draw "polygon 384,0 480,80 288,80" \
    -filter Lanczos -resize "$1x$1" PNG32:"$2"
}

mark 192 "$out/logo-mark.png"
mark 64 "$out/favicon.png"

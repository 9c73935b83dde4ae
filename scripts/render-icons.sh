#!/usr/bin/env bash
# Renders the desktop icons in packaging/icons from ui/brand/logo-mark.png with
# ImageMagick, the same way the build does when convert is found at configure
# time. The committed copies are installed by builds without ImageMagick; run
# this again after the logo changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for size in 16 32 48 64 128 256; do
  dir="$root/packaging/icons/${size}x${size}"
  mkdir -p "$dir"
  convert "$root/ui/brand/logo-mark.png" -filter Lanczos -resize "${size}x${size}" -strip \
    PNG32:"$dir/com.brenmoor.keelbox.png"
done

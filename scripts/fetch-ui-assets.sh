#!/usr/bin/env bash
# Fetches the third-party files the interface ships with and copies them into
# ui/ with their licences: the QR code generator and the three typefaces.
# Run it again after changing a version below, then commit the results.
# Needs npm (for `npm pack`) and woff2_decompress (Debian package "woff2").
set -euo pipefail

QRCODE_VERSION=2.0.4
INTER_VERSION=5.3.0
ROBOTO_MONO_VERSION=5.3.0
DISPLAY_VERSION=5.3.0

root="$(cd "$(dirname "$0")/.." && pwd)"
ui="$root/ui"
command -v npm >/dev/null || { echo "npm is needed" >&2; exit 1; }
command -v woff2_decompress >/dev/null ||
  { echo "woff2_decompress is needed (apt-get install woff2)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

unpack() {  # unpack <package@version> <dir>
  local tgz
  tgz="$(cd "$work" && npm pack --silent "$1" | tail -n 1)"
  mkdir -p "$work/$2"
  tar -xzf "$work/$tgz" -C "$work/$2" --strip-components=1
}

unpack "qrcode-generator@$QRCODE_VERSION" qrcode
unpack "@fontsource-variable/inter@$INTER_VERSION" inter
unpack "@fontsource-variable/roboto-mono@$ROBOTO_MONO_VERSION" roboto-mono
unpack "@fontsource/silkscreen@$DISPLAY_VERSION" display

mkdir -p "$ui/vendor" "$ui/fonts"

# QR code generator: the classic-script build that defines the global `qrcode`.
cp "$work/qrcode/dist/qrcode.js" "$ui/vendor/qrcode.js"
# The package carries no licence file; its header names the MIT licence.
{
  echo "qrcode-generator $QRCODE_VERSION (https://github.com/kazuhikoarase/qrcode-generator)"
  echo
  echo "The MIT License (MIT)"
  echo
  echo "Copyright (c) 2009 Kazuhiko Arase"
  echo
  cat <<'EOF'
Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in
all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN
THE SOFTWARE.
EOF
} > "$ui/vendor/qrcode.LICENSE"

# Inter: the variable (weight axis) Latin and Latin-extended subsets.
cp "$work/inter/files/inter-latin-wght-normal.woff2" "$ui/fonts/inter-latin.woff2"
cp "$work/inter/files/inter-latin-ext-wght-normal.woff2" "$ui/fonts/inter-latin-ext.woff2"
cp "$work/inter/LICENSE" "$ui/fonts/inter.LICENSE"

# Roboto Mono: the variable Latin subset, unpacked from WOFF2 to TrueType.
cp "$work/roboto-mono/files/roboto-mono-latin-wght-normal.woff2" "$work/roboto-mono.woff2"
woff2_decompress "$work/roboto-mono.woff2" >/dev/null
cp "$work/roboto-mono.ttf" "$ui/fonts/roboto-mono.ttf"
cp "$work/roboto-mono/LICENSE" "$ui/fonts/roboto-mono.LICENSE"

# Display face: Silkscreen (upper-case pixel face), served under the display name.
cp "$work/display/files/silkscreen-latin-400-normal.woff" "$ui/fonts/labs-amiga.woff"
cp "$work/display/LICENSE" "$ui/fonts/labs-amiga.LICENSE"

echo "ui/vendor and ui/fonts updated"

#!/usr/bin/env bash
# Installs every Debian package Tollvane needs to build, test, fuzz and benchmark.
# Non-interactive and safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  clang-format clang-16 libclang-rt-16-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecp256k1-dev libsodium-dev libargon2-dev libssl-dev libicu-dev
  nlohmann-json3-dev libcurl4-openssl-dev ca-certificates libmount-dev libudev-dev
  libwebkit2gtk-4.1-dev libbrotli-dev brotli
  xvfb xauth webkit2gtk-driver nodejs imagemagick x11-utils xdotool
  desktop-file-utils appstream strace e2fsprogs mount
  libglib2.0-dev dbus-daemon python3-gi
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Some Node.js builds carry npm themselves and conflict with Debian's package.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

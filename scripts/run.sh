#!/usr/bin/env bash
# Installs the dependencies, builds Tollvane and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tollvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "run: to start the window on a virtual screen: xvfb-run -a build/app/tollvane" >&2
  exit 1
fi
exec build/app/tollvane "$@"

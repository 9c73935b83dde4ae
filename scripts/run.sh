#!/usr/bin/env bash
# Installs the dependencies, builds Tollvane and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tollvane
exec build/app/tollvane "$@"

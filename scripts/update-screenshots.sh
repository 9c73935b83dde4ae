#!/usr/bin/env bash
# Copies the screenshots shown in README.md and docs/user-guide.md from a build
# tree into docs/screenshots/. The window tests take them; run those first:
#   ctest --test-dir build -R window_interface
# Usage: bash scripts/update-screenshots.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
shots="$build/screenshots"

# source (under $shots)                   name in docs/screenshots/
selection=(
  "interface/setup-1.png                  setup-stick.png"
  "interface-chain/night-setup-2.png      setup-phrase.png"
  "interface-chain/night-wallet-assets.png wallet-locked-night.png"
  "interface-chain/night-stick-out.png    wallet-stick-removed.png"
  "interface-chain/paper-wallet-assets.png wallet-assets-paper.png"
  "interface/wallet-receive.png           wallet-receive.png"
  "interface/send-form.png                send-form.png"
  "interface/review-sheet.png             review-sheet.png"
)

missing=0
for entry in "${selection[@]}"; do
  read -r source _ <<<"$entry"
  if [ ! -f "$shots/$source" ]; then
    echo "missing $shots/$source" >&2
    missing=1
  fi
done
if [ "$missing" -ne 0 ]; then
  echo "run the window tests first: ctest --test-dir $build -R window_interface" >&2
  exit 1
fi

mkdir -p docs/screenshots
for entry in "${selection[@]}"; do
  read -r source name <<<"$entry"
  cp "$shots/$source" "docs/screenshots/$name"
  echo "docs/screenshots/$name <- $shots/$source"
done

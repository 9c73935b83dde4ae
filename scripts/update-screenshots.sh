#!/usr/bin/env bash
# Regenerates the screenshots shown in README.md and docs/user-guide.md: builds
# the window, runs the window tests that take the pictures (each saves into
# <build>/screenshots/<its folder>/ through TOLLVANE_SHOTS, see
# tests/e2e/CMakeLists.txt) and copies the chosen ones into docs/screenshots/.
# Usage: bash scripts/update-screenshots.sh [--copy-only] [build directory, default build]
#   --copy-only  run nothing; copy what an earlier run of those tests left
set -euo pipefail
cd "$(dirname "$0")/.."

copy_only=0
if [ "${1:-}" = "--copy-only" ]; then
  copy_only=1
  shift
fi
build=${1:-build}
shots="$build/screenshots"

# The tests that take the pictures below.
tests=(window_interface window_interface_chain window_activity window_portfolio window_solana_token)

# source (under $shots)                       name in docs/screenshots/
selection=(
  "interface/setup-1.png                      setup-stick.png"
  "interface-chain/night-setup-2.png          setup-phrase.png"
  "interface-chain/night-wallet-assets.png    wallet-locked-night.png"
  "interface-chain/night-stick-out.png        wallet-stick-removed.png"
  "interface-chain/paper-wallet-assets.png    wallet-assets-paper.png"
  "interface-chain/paper-wallet-receive.png   wallet-receive.png"
  "interface-chain/paper-send-form.png        send-form.png"
  "interface-chain/paper-review.png           review-sheet.png"
  "activity/activity.png                      activity.png"
  "activity/activity-stuck.png                activity-stuck.png"
  "portfolio/all-networks.png                 all-networks.png"
  "solana-token/solana-token-review.png       solana-token-review.png"
)

if [ "$copy_only" -eq 0 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "no build tree in $build: configure one first (see README.md)" >&2
    exit 1
  fi
  # The page is compiled into the window: rebuild it so the pictures show the current one.
  cmake --build "$build" --target tollvane tollvane-cli
  bash scripts/install-test-peers.sh
  # Old pictures go first: a test that is skipped then leaves a gap the check
  # below reports, not a stale picture.
  for entry in "${selection[@]}"; do
    read -r source _ <<<"$entry"
    rm -f "$shots/$source"
  done
  pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
  ctest --test-dir "$build" -R "$pattern" --no-tests=error --output-on-failure
fi

missing=0
for entry in "${selection[@]}"; do
  read -r source _ <<<"$entry"
  if [ ! -f "$shots/$source" ]; then
    echo "missing $shots/$source" >&2
    missing=1
  fi
done
if [ "$missing" -ne 0 ]; then
  if [ "$copy_only" -eq 1 ]; then
    echo "run the window tests first: bash scripts/update-screenshots.sh $build" >&2
  else
    echo "a window test took no picture; its output above says whether it was skipped" >&2
  fi
  exit 1
fi

mkdir -p docs/screenshots
for entry in "${selection[@]}"; do
  read -r source name <<<"$entry"
  cp "$shots/$source" "docs/screenshots/$name"
  echo "docs/screenshots/$name <- $shots/$source"
done

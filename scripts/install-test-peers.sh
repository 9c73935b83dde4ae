#!/usr/bin/env bash
# Installs the npm packages of the test peers (EVM node, Solana engine,
# Solidity compiler) and axe-core, which the window's accessibility test runs
# in the page, into tests/peers/node_modules. Safe to run again: it does
# nothing when the installed packages match the lock file.
set -euo pipefail
cd "$(dirname "$0")/../tests/peers"

stamp=node_modules/.installed-lock
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
  echo "install-test-peers: packages present"
  exit 0
fi
# Plain install, not "npm ci": the Solana engine's lock names optional
# platform packages the registry does not carry.
npm install --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"

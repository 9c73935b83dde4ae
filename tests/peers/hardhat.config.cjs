// Hardhat 2 configuration for the local EVM peer started by evm_node.mjs.
// Only the in-memory Hardhat Network is used: nothing is compiled through
// Hardhat (contracts are built by compile_contracts.mjs with solc-js), so
// Hardhat never downloads a compiler. The chain id comes from the
// environment so one config serves every network a test pretends to be.
const path = require("node:path");

const chainId = Number(process.env.TOLLVANE_PEER_CHAIN_ID || "31337");
if (!Number.isSafeInteger(chainId) || chainId <= 0) {
  throw new Error(`TOLLVANE_PEER_CHAIN_ID must be a positive integer, got ${process.env.TOLLVANE_PEER_CHAIN_ID}`);
}

// Blocks without a base fee, as on a chain before EIP-1559: Berlin is the last
// hardfork without one, and it takes no initial base fee.
const legacyFees = process.env.TOLLVANE_PEER_LEGACY_FEES === "1";

module.exports = {
  // Keep Hardhat's own folders away from anything that could trigger a build.
  paths: {
    sources: path.join(__dirname, ".hardhat", "no-sources"),
    cache: path.join(__dirname, ".hardhat", "cache"),
    artifacts: path.join(__dirname, ".hardhat", "artifacts"),
  },
  networks: {
    hardhat: {
      chainId,
      hardfork: legacyFees ? "berlin" : "osaka",
      ...(legacyFees ? {} : { initialBaseFeePerGas: 1_000_000_000 }),
      mining: { auto: true, interval: 0 },
      // Like a real node: a transaction that reverts is still accepted and mined,
      // and its receipt tells.
      throwOnTransactionFailures: false,
      loggingEnabled: true,
    },
  },
};

#!/usr/bin/env node
// Decodes signed EVM transactions with ethers, as an independent check of the
// wallet's encoder and signer.
//
//   node parse_evm_tx.mjs 0x02f8... [0x02f8...]
//
// Prints one JSON line per argument: {from, to, nonce, chainId, maxFeePerGas,
// maxPriorityFeePerGas, gasLimit, value, data, hash, type}, numbers as decimal
// strings. A transaction ethers rejects prints {"error": message} and the
// exit status is 1.
import { Transaction } from "ethers";

let status = 0;
for (const raw of process.argv.slice(2)) {
  try {
    const tx = Transaction.from(raw);
    const out = {
      from: tx.from,
      to: tx.to,
      nonce: String(tx.nonce),
      chainId: String(tx.chainId),
      maxFeePerGas: String(tx.maxFeePerGas),
      maxPriorityFeePerGas: String(tx.maxPriorityFeePerGas),
      gasLimit: String(tx.gasLimit),
      value: String(tx.value),
      data: tx.data,
      hash: tx.hash,
      type: tx.type,
    };
    process.stdout.write(JSON.stringify(out) + "\n");
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e.shortMessage ?? e.message) }) + "\n");
    status = 1;
  }
}
process.exit(status);

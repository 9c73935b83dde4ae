#!/usr/bin/env node
// Decodes wire transactions with @solana/web3.js, so tests can hold the bytes
// the wallet builds against a second, independent implementation.
//
//   node parse_solana_tx.mjs BASE64 [BASE64 ...]
//
// Prints one JSON line per transaction:
//   {"feePayer", "recentBlockhash", "signatures": [base58], "signaturesValid",
//    "reserialized": base64 of Transaction.serialize(),
//    "instructions": [{"programId", "type", "fromPubkey", "toPubkey", "lamports"}]}
// with lamports as a decimal string. Bytes web3.js cannot decode exit 1.
import web3 from "@solana/web3.js";

const { SystemInstruction, SystemProgram, Transaction } = web3;

const B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
function base58(bytes) {
  let n = BigInt("0x" + (Buffer.from(bytes).toString("hex") || "0"));
  let text = "";
  while (n > 0n) {
    text = B58[Number(n % 58n)] + text;
    n /= 58n;
  }
  for (const b of bytes) {
    if (b !== 0) break;
    text = "1" + text;
  }
  return text;
}

function describe(instruction) {
  const out = { programId: instruction.programId.toBase58() };
  if (!instruction.programId.equals(SystemProgram.programId)) return out;
  out.type = SystemInstruction.decodeInstructionType(instruction);
  if (out.type === "Transfer") {
    const { fromPubkey, toPubkey, lamports } = SystemInstruction.decodeTransfer(instruction);
    Object.assign(out, {
      fromPubkey: fromPubkey.toBase58(),
      toPubkey: toPubkey.toBase58(),
      lamports: lamports.toString(),
    });
  }
  return out;
}

for (const text of process.argv.slice(2)) {
  const tx = Transaction.from(Buffer.from(text, "base64"));
  const parsed = {
    feePayer: tx.feePayer?.toBase58() ?? null,
    recentBlockhash: tx.recentBlockhash ?? null,
    signatures: tx.signatures.map((s) => (s.signature ? base58(s.signature) : null)),
    signaturesValid: tx.verifySignatures(),
    reserialized: tx.serialize().toString("base64"),
    instructions: tx.instructions.map(describe),
  };
  process.stdout.write(JSON.stringify(parsed) + "\n");
}

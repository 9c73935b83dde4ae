#!/usr/bin/env node
// Decodes wire transactions with @solana/web3.js and @solana/spl-token, so
// tests can hold the bytes the wallet builds against a second, independent
// implementation.
//
//   node parse_solana_tx.mjs BASE64 [BASE64 ...]
//
// Prints one JSON line per (legacy) transaction:
//   {"feePayer", "recentBlockhash", "signatures": [base58], "signaturesValid",
//    "reserialized": base64 of Transaction.serialize(),
//    "accounts": [{"pubkey", "signer", "writable"}] in message order, as the header says,
//    "instructions": [...]}
// Instructions, amounts as decimal strings:
//   System:  {"programId", "type"} and, for a transfer, "fromPubkey", "toPubkey", "lamports"
//   others:  {"programId", "keys": [{"pubkey", "isSigner", "isWritable"}], and one of
//     "type": "createAssociatedTokenAccount" | "createAssociatedTokenAccountIdempotent",
//         "payer", "associatedAccount", "owner", "mint", "systemProgram", "tokenProgram"
//     "type": "transferChecked", "source", "mint", "destination", "owner", "amount", "decimals"
//     "type": "transferCheckedWithFee", "source", "mint", "destination", "authority",
//         "amount", "decimals", "fee"
//     "type": "SetComputeUnitLimit", "units" | "SetComputeUnitPrice", "microLamports"
//     no "type" (not one of those, or not well formed): "data", base64}
// Bytes web3.js cannot decode exit 1.
import web3 from "@solana/web3.js";
import * as spl from "@solana/spl-token";

const { ComputeBudgetInstruction, ComputeBudgetProgram, SystemInstruction, SystemProgram, Transaction, VersionedTransaction } = web3;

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

function describeSystem(instruction) {
  const out = { programId: instruction.programId.toBase58() };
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

function decodeToken(instruction) {
  const program = instruction.programId;
  if (!program.equals(spl.TOKEN_PROGRAM_ID) && !program.equals(spl.TOKEN_2022_PROGRAM_ID)) return null;
  const data = instruction.data;
  if (data[0] === spl.TokenInstruction.TransferChecked) {
    const { keys, data: fields } = spl.decodeTransferCheckedInstruction(instruction, program);
    return {
      type: "transferChecked",
      source: keys.source.pubkey.toBase58(),
      mint: keys.mint.pubkey.toBase58(),
      destination: keys.destination.pubkey.toBase58(),
      owner: keys.owner.pubkey.toBase58(),
      amount: fields.amount.toString(),
      decimals: fields.decimals,
    };
  }
  if (
    program.equals(spl.TOKEN_2022_PROGRAM_ID) &&
    data[0] === spl.TokenInstruction.TransferFeeExtension &&
    data[1] === spl.TransferFeeInstruction.TransferCheckedWithFee
  ) {
    const { keys, data: fields } = spl.decodeTransferCheckedWithFeeInstruction(instruction, program);
    return {
      type: "transferCheckedWithFee",
      source: keys.source.pubkey.toBase58(),
      mint: keys.mint.pubkey.toBase58(),
      destination: keys.destination.pubkey.toBase58(),
      authority: keys.authority.pubkey.toBase58(),
      amount: fields.amount.toString(),
      decimals: fields.decimals,
      fee: fields.fee.toString(),
    };
  }
  return null;
}

// @solana/spl-token only builds these; the program reads no data (or 0) as
// Create and 1 as CreateIdempotent.
function decodeAssociated(instruction) {
  if (!instruction.programId.equals(spl.ASSOCIATED_TOKEN_PROGRAM_ID) || instruction.keys.length < 6) return null;
  const data = instruction.data;
  let type = null;
  if (data.length === 0 || (data.length === 1 && data[0] === 0)) type = "createAssociatedTokenAccount";
  else if (data.length === 1 && data[0] === 1) type = "createAssociatedTokenAccountIdempotent";
  if (!type) return null;
  const [payer, associatedAccount, owner, mint, systemProgram, tokenProgram] = instruction.keys.map((k) => k.pubkey.toBase58());
  return { type, payer, associatedAccount, owner, mint, systemProgram, tokenProgram };
}

function decodeComputeBudget(instruction) {
  if (!instruction.programId.equals(ComputeBudgetProgram.programId)) return null;
  const type = ComputeBudgetInstruction.decodeInstructionType(instruction);
  if (type === "SetComputeUnitLimit" && instruction.data.length === 5) {
    return { type, units: ComputeBudgetInstruction.decodeSetComputeUnitLimit(instruction).units };
  }
  if (type === "SetComputeUnitPrice" && instruction.data.length === 9) {
    return { type, microLamports: ComputeBudgetInstruction.decodeSetComputeUnitPrice(instruction).microLamports.toString() };
  }
  return null;
}

function describe(instruction) {
  if (instruction.programId.equals(SystemProgram.programId)) return describeSystem(instruction);
  let decoded = null;
  try {
    decoded = decodeToken(instruction) ?? decodeAssociated(instruction) ?? decodeComputeBudget(instruction);
  } catch {
    // Malformed for its type: listed as an unknown instruction.
  }
  return {
    programId: instruction.programId.toBase58(),
    ...(decoded ?? { data: Buffer.from(instruction.data).toString("base64") }),
    keys: instruction.keys.map((k) => ({ pubkey: k.pubkey.toBase58(), isSigner: k.isSigner, isWritable: k.isWritable })),
  };
}

for (const text of process.argv.slice(2)) {
  const bytes = Buffer.from(text, "base64");
  const tx = Transaction.from(bytes);
  const message = VersionedTransaction.deserialize(bytes).message;
  const parsed = {
    feePayer: tx.feePayer?.toBase58() ?? null,
    recentBlockhash: tx.recentBlockhash ?? null,
    signatures: tx.signatures.map((s) => (s.signature ? base58(s.signature) : null)),
    signaturesValid: tx.verifySignatures(),
    reserialized: tx.serialize().toString("base64"),
    accounts: message.staticAccountKeys.map((key, i) => ({
      pubkey: key.toBase58(),
      signer: message.isAccountSigner(i),
      writable: message.isAccountWritable(i),
    })),
    instructions: tx.instructions.map(describe),
  };
  process.stdout.write(JSON.stringify(parsed) + "\n");
}

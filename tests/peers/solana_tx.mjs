#!/usr/bin/env node
// Builds signed Solana transactions with @solana/web3.js for tests, so the
// bytes sent to a node come from a second, independent implementation.
//
//   node solana_tx.mjs keypair
//       -> {"address": base58, "secret": hex of the 64-byte secret key}
//   node solana_tx.mjs transfer --url URL --secret S --to ADDR --lamports N [--blockhash H]
//       -> {"tx": base64 wire transaction, "signature", "from", "to", "blockhash"}
//
//   node solana_tx.mjs token-transfer --url URL --secret S --source A --mint M
//       --destination B --amount N --decimals D [--program spl|token-2022] [--blockhash H]
//       -> the same, for an SPL Token TransferChecked signed by the source's owner
//
// Both ask URL for the latest blockhash unless --blockhash is given. They only
// build and sign; the caller sends the transaction.
import { parseArgs } from "node:util";
import web3 from "@solana/web3.js";

const { Keypair, PublicKey, SystemProgram, Transaction, TransactionInstruction } = web3;
const TOKEN_PROGRAMS = {
  spl: "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA",
  "token-2022": "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb",
};
const { positionals, values } = parseArgs({
  allowPositionals: true,
  options: {
    url: { type: "string" },
    secret: { type: "string" },
    to: { type: "string" },
    lamports: { type: "string" },
    blockhash: { type: "string" },
    source: { type: "string" },
    destination: { type: "string" },
    mint: { type: "string" },
    amount: { type: "string" },
    decimals: { type: "string" },
    program: { type: "string", default: "spl" },
  },
});

async function rpc(url, method, params) {
  const reply = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method, params }),
  });
  const body = await reply.json();
  if (body.error) throw new Error(`${method}: ${body.error.message}`);
  return body.result;
}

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

const out = (v) => process.stdout.write(JSON.stringify(v) + "\n");

switch (positionals[0]) {
  case "keypair": {
    const k = Keypair.generate();
    out({ address: k.publicKey.toBase58(), secret: Buffer.from(k.secretKey).toString("hex") });
    break;
  }
  case "transfer":
  case "token-transfer": {
    const from = Keypair.fromSecretKey(Buffer.from(values.secret, "hex"));
    const blockhash = values.blockhash ?? (await rpc(values.url, "getLatestBlockhash", [{ commitment: "confirmed" }])).value.blockhash;
    let instruction;
    let to;
    if (positionals[0] === "transfer") {
      to = new PublicKey(values.to);
      instruction = SystemProgram.transfer({ fromPubkey: from.publicKey, toPubkey: to, lamports: BigInt(values.lamports) });
    } else {
      // TransferChecked: tag 12, u64 amount, u8 decimals; source, mint, destination, owner.
      to = new PublicKey(values.destination);
      const data = Buffer.alloc(10);
      data[0] = 12;
      data.writeBigUInt64LE(BigInt(values.amount), 1);
      data[9] = Number(values.decimals);
      instruction = new TransactionInstruction({
        programId: new PublicKey(TOKEN_PROGRAMS[values.program]),
        keys: [
          { pubkey: new PublicKey(values.source), isSigner: false, isWritable: true },
          { pubkey: new PublicKey(values.mint), isSigner: false, isWritable: false },
          { pubkey: to, isSigner: false, isWritable: true },
          { pubkey: from.publicKey, isSigner: true, isWritable: false },
        ],
        data,
      });
    }
    const tx = new Transaction({ feePayer: from.publicKey, recentBlockhash: blockhash }).add(instruction);
    tx.sign(from);
    out({
      tx: tx.serialize().toString("base64"),
      signature: base58(tx.signature),
      from: from.publicKey.toBase58(),
      to: to.toBase58(),
      blockhash,
    });
    break;
  }
  default:
    process.stderr.write(
      "usage: solana_tx.mjs keypair | transfer --url URL --secret S --to ADDR --lamports N [--blockhash H]\n" +
        "       | token-transfer --url URL --secret S --source A --mint M --destination B --amount N --decimals D [--program spl|token-2022]\n",
    );
    process.exit(2);
}

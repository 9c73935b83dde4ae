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
//       [--fee F] [--create-destination-for OWNER] [--extra-account K ...] [--memo TEXT]
//       -> the same, for a TransferChecked signed by the source's owner, built by
//          @solana/spl-token; --fee makes it Token-2022's TransferCheckedWithFee,
//          --create-destination-for puts an idempotent associated-account create
//          for OWNER first, --extra-account appends read-only keys to the transfer,
//          --memo adds a Memo program instruction after it
//
// Both ask URL for the latest blockhash unless --blockhash is given. They only
// build and sign; the caller sends the transaction.
import { parseArgs } from "node:util";
import web3 from "@solana/web3.js";
import * as spl from "@solana/spl-token";

const { Keypair, PublicKey, SystemProgram, Transaction, TransactionInstruction } = web3;
const MEMO_PROGRAM = new PublicKey("MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr");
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
    fee: { type: "string" },
    "create-destination-for": { type: "string" },
    "extra-account": { type: "string", multiple: true, default: [] },
    memo: { type: "string" },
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
    const instructions = [];
    let to;
    if (positionals[0] === "transfer") {
      to = new PublicKey(values.to);
      instructions.push(SystemProgram.transfer({ fromPubkey: from.publicKey, toPubkey: to, lamports: BigInt(values.lamports) }));
    } else {
      to = new PublicKey(values.destination);
      const program = new PublicKey(TOKEN_PROGRAMS[values.program]);
      const source = new PublicKey(values.source);
      const mint = new PublicKey(values.mint);
      const amount = BigInt(values.amount);
      const decimals = Number(values.decimals);
      if (values["create-destination-for"]) {
        instructions.push(spl.createAssociatedTokenAccountIdempotentInstruction(
          from.publicKey, to, new PublicKey(values["create-destination-for"]), mint, program));
      }
      const transfer = values.fee === undefined
        ? spl.createTransferCheckedInstruction(source, mint, to, from.publicKey, amount, decimals, [], program)
        : spl.createTransferCheckedWithFeeInstruction(source, mint, to, from.publicKey, amount, decimals, BigInt(values.fee), [], program);
      for (const key of values["extra-account"]) transfer.keys.push({ pubkey: new PublicKey(key), isSigner: false, isWritable: false });
      instructions.push(transfer);
      if (values.memo !== undefined) {
        instructions.push(new TransactionInstruction({ programId: MEMO_PROGRAM, keys: [], data: Buffer.from(values.memo) }));
      }
    }
    const tx = new Transaction({ feePayer: from.publicKey, recentBlockhash: blockhash }).add(...instructions);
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
        "       | token-transfer --url URL --secret S --source A --mint M --destination B --amount N --decimals D [--program spl|token-2022]\n" +
        "         [--fee F] [--create-destination-for OWNER] [--extra-account K ...] [--memo TEXT]\n",
    );
    process.exit(2);
}

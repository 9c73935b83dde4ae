#!/usr/bin/env node
// A Solana JSON-RPC 2.0 server over HTTP, backed by LiteSVM (the Solana
// runtime as a library: real System, SPL Token, Token-2022 and Associated
// Token Account programs, real Ed25519 signature checks, real fees).
//
//   node solana_rpc.mjs --port P --cluster mainnet-beta|devnet
//
// --port 0 (the default) lets the system pick a port. Prints one JSON line
// {"url":"http://127.0.0.1:P"} on stdout once it listens; one line per request
// on stderr. SIGTERM or SIGINT closes it.
//
// Replies use the shapes of a real node: the {"context":{"slot","apiVersion"},
// "value"} envelope where a node uses it, JSON-RPC error objects with a node's
// codes and messages. What LiteSVM has no notion of is kept here: slots and
// block heights (one per landed transaction), the ~150 recent blockhashes a
// cluster accepts, signature statuses, and the list of token accounts (LiteSVM
// cannot enumerate accounts; every account placed or touched is remembered).
//
// Methods for test fixtures start with "testing_"; a real node has none. Token-2022
// mints with extensions, and token accounts for them, are made by the token
// programs themselves (instructions from @solana/spl-token, paid and signed by a
// fixture key this server holds), so their layout is exactly the program's.
import { createPublicKey, verify as verifySignature, randomBytes } from "node:crypto";
import http from "node:http";
import { parseArgs } from "node:util";
import v8 from "node:v8";
import { Account, LiteSVM } from "litesvm";
import web3 from "@solana/web3.js";
import * as spl from "@solana/spl-token";

const { Keypair, PublicKey, SystemProgram, Transaction, VersionedTransaction, VersionedMessage } = web3;

// Once the Associated Token Account program has run in LiteSVM's Linux build,
// V8's next scavenges soon abort the process (std::bad_alloc while processing
// pretenuring feedback), within a few transactions. With pretenuring off the
// same runs stay up, every JavaScript value intact.
v8.setFlagsFromString("--no-allocation-site-pretenuring");

const { values: opts } = parseArgs({
  options: {
    port: { type: "string", default: "0" },
    "exit-with-stdin": { type: "boolean", default: false },
    cluster: { type: "string", default: "mainnet-beta" },
  },
});
const GENESIS = {
  "mainnet-beta": "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d",
  devnet: "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG",
};
if (!(opts.cluster in GENESIS)) {
  process.stderr.write(`solana_rpc: --cluster must be mainnet-beta or devnet, not ${opts.cluster}\n`);
  process.exit(2);
}
const port = Number(opts.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  process.stderr.write(`solana_rpc: bad --port ${opts.port}\n`);
  process.exit(2);
}

const API_VERSION = "2.3.13";
const FEATURE_SET = 3294202862;
const U64_MAX = (1n << 64n) - 1n;
// What a node reports as rentEpoch for every rent-exempt account today.
const RENT_EXEMPT_RENT_EPOCH = U64_MAX;
const LAMPORTS_PER_SIGNATURE = 5000n;
const MAX_PROCESSING_AGE = 150;
const PACKET_DATA_SIZE = 1232;
const MAX_BASE64_SIZE = 1644;

const SYSTEM_PROGRAM = "11111111111111111111111111111111";
const TOKEN_PROGRAM = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
const TOKEN_2022_PROGRAM = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
const ATA_PROGRAM = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
const COMPUTE_BUDGET_PROGRAM = "ComputeBudget111111111111111111111111111111";
const NATIVE_MINTS = new Set([
  "So11111111111111111111111111111111111111112",
  "9pan9bMn5HatX4EJdBwg9VgCa7Uz5HL8N1m5D3NdXejP",
]);
// Builtins that are not migrated to on-chain programs: their instructions
// reserve 3000 compute units by default instead of 200 000.
const BUILTINS = new Set([
  SYSTEM_PROGRAM,
  COMPUTE_BUDGET_PROGRAM,
  "Vote111111111111111111111111111111111111111",
  "BPFLoader1111111111111111111111111111111111",
  "BPFLoader2111111111111111111111111111111111",
  "BPFLoaderUpgradeab1e11111111111111111111111",
  "LoaderV411111111111111111111111111111111111",
]);
const TOKEN_PROGRAMS = { [TOKEN_PROGRAM]: "spl-token", [TOKEN_2022_PROGRAM]: "spl-token-2022" };

// ---------------------------------------------------------------- base58

const B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
const B58_INDEX = new Map([...B58].map((c, i) => [c, BigInt(i)]));

function b58encode(bytes) {
  let n = 0n;
  for (const b of bytes) n = (n << 8n) | BigInt(b);
  let out = "";
  while (n > 0n) {
    out = B58[Number(n % 58n)] + out;
    n /= 58n;
  }
  for (const b of bytes) {
    if (b !== 0) break;
    out = "1" + out;
  }
  return out;
}

function b58decode(text) {
  let n = 0n;
  for (const c of text) {
    const v = B58_INDEX.get(c);
    if (v === undefined) return null;
    n = n * 58n + v;
  }
  const bytes = [];
  while (n > 0n) {
    bytes.unshift(Number(n & 0xffn));
    n >>= 8n;
  }
  for (const c of text) {
    if (c !== "1") break;
    bytes.unshift(0);
  }
  return Uint8Array.from(bytes);
}

// ---------------------------------------------------------------- errors

class RpcError extends Error {
  constructor(code, message, data) {
    super(message);
    this.code = code;
    this.data = data;
  }
}
const invalidParams = (message) => new RpcError(-32602, message);

function describe(v) {
  if (v === null || v === undefined) return "null";
  if (typeof v === "string") return `string ${JSON.stringify(v)}`;
  if (typeof v === "boolean") return `boolean \`${v}\``;
  if (typeof v === "number") return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (Array.isArray(v)) return "sequence";
  return "map";
}

function paramList(params, min, max) {
  if (params === undefined || params === null) params = [];
  if (!Array.isArray(params)) throw invalidParams("Invalid params: invalid type: map, expected a sequence.");
  if (params.length < min || params.length > max) {
    const expected = min === max ? `${min}` : `${min} to ${max}`;
    throw invalidParams(`Invalid params: invalid length ${params.length}, expected ${expected} element(s).`);
  }
  return params;
}

function stringParam(v) {
  if (typeof v !== "string") throw invalidParams(`Invalid params: invalid type: ${describe(v)}, expected a string.`);
  return v;
}

function u64Param(v) {
  if (typeof v === "string" && /^[0-9]+$/.test(v) && BigInt(v) <= U64_MAX) return BigInt(v);
  if (typeof v !== "number" || !Number.isInteger(v) || v < 0) {
    throw invalidParams(`Invalid params: invalid type: ${describe(v)}, expected u64.`);
  }
  if (!Number.isSafeInteger(v)) throw invalidParams("Invalid params: integers above 2^53 must be passed as strings here.");
  return BigInt(v);
}

function configParam(v) {
  if (v === undefined || v === null) return {};
  if (typeof v !== "object" || Array.isArray(v)) {
    throw invalidParams(`Invalid params: invalid type: ${describe(v)}, expected struct config.`);
  }
  const commitments = ["processed", "confirmed", "finalized", "recent", "single", "singleGossip", "root", "max"];
  if (v.commitment !== undefined && !commitments.includes(v.commitment)) {
    throw invalidParams(
      `Invalid params: unknown variant \`${v.commitment}\`, expected one of ${commitments.map((c) => `\`${c}\``).join(", ")}.`,
    );
  }
  if (v.minContextSlot !== undefined && Number(v.minContextSlot) > state.slot) {
    throw new RpcError(-32016, "Minimum context slot has not been reached", { contextSlot: state.slot });
  }
  return v;
}

// Pubkey::from_str and the node's "Invalid param: {err:?}".
function pubkeyParam(v) {
  const text = stringParam(v);
  if (text.length > 44) throw invalidParams("Invalid param: WrongSize");
  const bytes = b58decode(text);
  if (bytes === null) throw invalidParams("Invalid param: Invalid");
  if (bytes.length !== 32) throw invalidParams("Invalid param: WrongSize");
  return text;
}

const ENCODINGS = ["binary", "base58", "base64", "jsonParsed", "base64+zstd"];
function encodingParam(config, fallback) {
  const encoding = config.encoding ?? fallback;
  if (!ENCODINGS.includes(encoding)) {
    throw invalidParams(
      `Invalid params: unknown variant \`${encoding}\`, expected one of ${ENCODINGS.map((e) => `\`${e}\``).join(", ")}.`,
    );
  }
  if (encoding === "base64+zstd") throw invalidParams("Invalid params: base64+zstd is not supported by this test node.");
  return encoding;
}

// Display texts of solana's TransactionError and InstructionError.
const TX_ERRORS = [
  ["AccountInUse", "Account in use"],
  ["AccountLoadedTwice", "Account loaded twice"],
  ["AccountNotFound", "Attempt to debit an account but found no record of a prior credit."],
  ["ProgramAccountNotFound", "Attempt to load a program that does not exist"],
  ["InsufficientFundsForFee", "Insufficient funds for fee"],
  ["InvalidAccountForFee", "This account may not be used to pay transaction fees"],
  ["AlreadyProcessed", "This transaction has already been processed"],
  ["BlockhashNotFound", "Blockhash not found"],
  ["CallChainTooDeep", "Loader call chain is too deep"],
  ["MissingSignatureForFee", "Transaction requires a fee but has no signature present"],
  ["InvalidAccountIndex", "Transaction contains an invalid account reference"],
  ["SignatureFailure", "Transaction did not pass signature verification"],
  ["InvalidProgramForExecution", "This program may not be used for executing instructions"],
  ["SanitizeFailure", "Transaction failed to sanitize accounts offsets correctly"],
  ["ClusterMaintenance", "Transactions are currently disabled due to cluster maintenance"],
  ["AccountBorrowOutstanding", "Transaction processing left an account with an outstanding borrowed reference"],
  ["WouldExceedMaxBlockCostLimit", "Transaction would exceed max Block Cost Limit"],
  ["UnsupportedVersion", "Transaction version is unsupported"],
  ["InvalidWritableAccount", "Transaction loads a writable account that cannot be written"],
  ["WouldExceedMaxAccountCostLimit", "Transaction would exceed max account limit within the block"],
  ["WouldExceedAccountDataBlockLimit", "Transaction would exceed account data limit within the block"],
  ["TooManyAccountLocks", "Transaction locked too many accounts"],
  ["AddressLookupTableNotFound", "Transaction loads an address table account that doesn't exist"],
  ["InvalidAddressLookupTableOwner", "Transaction loads an address table account with an invalid owner"],
  ["InvalidAddressLookupTableData", "Transaction loads an address table account with invalid data"],
  ["InvalidAddressLookupTableIndex", "Transaction address table lookup uses an invalid index"],
  ["InvalidRentPayingAccount", "Transaction leaves an account with a lower balance than rent-exempt minimum"],
  ["WouldExceedMaxVoteCostLimit", "Transaction would exceed max Vote Cost Limit"],
  ["WouldExceedAccountDataTotalLimit", "Transaction would exceed total account data limit"],
  ["MaxLoadedAccountsDataSizeExceeded", "Transaction exceeded max loaded accounts data size cap"],
  ["ResanitizationNeeded", "ResanitizationNeeded"],
  ["InvalidLoadedAccountsDataSizeLimit", "LoadedAccountsDataSizeLimit set for transaction must be greater than 0."],
  ["UnbalancedTransaction", "Sum of account balances before and after transaction do not match"],
  ["ProgramCacheHitMaxLimit", "Program cache hit max limit"],
  ["CommitCancelled", "CommitCancelled"],
];
const IX_ERRORS = [
  ["GenericError", "generic instruction error"],
  ["InvalidArgument", "invalid program argument"],
  ["InvalidInstructionData", "invalid instruction data"],
  ["InvalidAccountData", "invalid account data for instruction"],
  ["AccountDataTooSmall", "account data too small for instruction"],
  ["InsufficientFunds", "insufficient funds for instruction"],
  ["IncorrectProgramId", "incorrect program id for instruction"],
  ["MissingRequiredSignature", "missing required signature for instruction"],
  ["AccountAlreadyInitialized", "instruction requires an uninitialized account"],
  ["UninitializedAccount", "instruction requires an initialized account"],
  ["UnbalancedInstruction", "sum of account balances before and after instruction do not match"],
  ["ModifiedProgramId", "instruction illegally modified the program id of an account"],
  ["ExternalAccountLamportSpend", "instruction spent from the balance of an account it does not own"],
  ["ExternalAccountDataModified", "instruction modified data of an account it does not own"],
  ["ReadonlyLamportChange", "instruction changed the balance of a read-only account"],
  ["ReadonlyDataModified", "instruction modified data of a read-only account"],
  ["DuplicateAccountIndex", "instruction contains duplicate accounts"],
  ["ExecutableModified", "instruction changed executable bit of an account"],
  ["RentEpochModified", "instruction modified rent epoch of an account"],
  ["NotEnoughAccountKeys", "insufficient account keys for instruction"],
  ["AccountDataSizeChanged", "program other than the account's owner changed the size of the account data"],
  ["AccountNotExecutable", "instruction expected an executable account"],
  ["AccountBorrowFailed", "instruction tries to borrow reference for an account which is already borrowed"],
  ["AccountBorrowOutstanding", "instruction left account with an outstanding borrowed reference"],
  ["DuplicateAccountOutOfSync", "instruction modifications of multiply-passed account differ"],
  ["InvalidError", "program returned invalid error code"],
  ["ExecutableDataModified", "instruction changed executable accounts data"],
  ["ExecutableLamportChange", "instruction changed the balance of an executable account"],
  ["ExecutableAccountNotRentExempt", "executable accounts must be rent exempt"],
  ["UnsupportedProgramId", "Unsupported program id"],
  ["CallDepth", "Cross-program invocation call depth too deep"],
  ["MissingAccount", "An account required by the instruction is missing"],
  ["ReentrancyNotAllowed", "Cross-program invocation reentrancy not allowed for this instruction"],
  ["MaxSeedLengthExceeded", "Length of the seed is too long for address generation"],
  ["InvalidSeeds", "Provided seeds do not result in a valid address"],
  ["InvalidRealloc", "Failed to reallocate account data"],
  ["ComputationalBudgetExceeded", "Computational budget exceeded"],
  ["PrivilegeEscalation", "Cross-program invocation with unauthorized signer or writable account"],
  ["ProgramEnvironmentSetupFailure", "Failed to create program execution environment"],
  ["ProgramFailedToComplete", "Program failed to complete"],
  ["ProgramFailedToCompile", "Program failed to compile"],
  ["Immutable", "Account is immutable"],
  ["IncorrectAuthority", "Incorrect authority provided"],
  ["AccountNotRentExempt", "An account does not have enough lamports to be rent-exempt"],
  ["InvalidAccountOwner", "Invalid account owner"],
  ["ArithmeticOverflow", "Program arithmetic overflowed"],
  ["UnsupportedSysvar", "Unsupported sysvar"],
  ["IllegalOwner", "Provided owner is not allowed"],
  ["MaxAccountsDataAllocationsExceeded", "Accounts data allocations exceeded the maximum allowed per transaction"],
  ["MaxAccountsExceeded", "Max accounts exceeded"],
  ["MaxInstructionTraceLengthExceeded", "Max instruction trace length exceeded"],
  ["BuiltinProgramsMustConsumeComputeUnits", "Builtin programs must consume compute units"],
  ["BorshIoError", "Failed to serialize or deserialize account data"],
];

// LiteSVM's error objects as {json: the node's serde form, text: Display}.
function instructionError(e) {
  if (typeof e === "number") {
    const [name, text] = IX_ERRORS[e] ?? [`InstructionError${e}`, `instruction error ${e}`];
    return { json: name, text };
  }
  if (e?.constructor?.name === "InstructionErrorCustom") {
    return { json: { Custom: e.code }, text: `custom program error: 0x${e.code.toString(16)}` };
  }
  return { json: "BorshIoError", text: "Failed to serialize or deserialize account data" };
}

function transactionError(e) {
  if (typeof e === "number") {
    const [name, text] = TX_ERRORS[e] ?? [`TransactionError${e}`, `transaction error ${e}`];
    return { json: name, text };
  }
  switch (e?.constructor?.name) {
    case "TransactionErrorInstructionError": {
      const inner = instructionError(e.err());
      return { json: { InstructionError: [e.index, inner.json] }, text: `Error processing Instruction ${e.index}: ${inner.text}` };
    }
    case "TransactionErrorInsufficientFundsForRent":
      return insufficientFundsForRent(e.accountIndex);
    case "TransactionErrorDuplicateInstruction":
      return {
        json: { DuplicateInstruction: e.index },
        text: `Transaction contains a duplicate instruction (${e.index}) that is not allowed`,
      };
    case "TransactionErrorProgramExecutionTemporarilyRestricted":
      return {
        json: { ProgramExecutionTemporarilyRestricted: { account_index: e.accountIndex } },
        text: `Execution of the program referenced by account at index ${e.accountIndex} is temporarily restricted.`,
      };
    default:
      return { json: String(e), text: String(e) };
  }
}

function insufficientFundsForRent(index) {
  return {
    json: { InsufficientFundsForRent: { account_index: index } },
    text: `Transaction results in an account (${index}) with insufficient funds for rent`,
  };
}

// Errors after which the transaction is still in a block, its fee paid.
const LANDS_WITH_ERROR = new Set([
  "TransactionErrorInstructionError",
  "TransactionErrorInsufficientFundsForRent",
  "TransactionErrorDuplicateInstruction",
  "TransactionErrorProgramExecutionTemporarilyRestricted",
]);

function preflightFailure(err, logs = [], unitsConsumed = 0) {
  return new RpcError(-32002, `Transaction simulation failed: ${err.text}`, {
    accounts: null,
    err: err.json,
    innerInstructions: null,
    loadedAccountsDataSize: 0,
    logs,
    replacementBlockhash: null,
    returnData: null,
    unitsConsumed,
  });
}

// ---------------------------------------------------------------- chain state

const svm = new LiteSVM().withBlockhashCheck(false);
svm.withNativeMints();

const state = {
  slot: 1, // block height and slot are the same here: every landed transaction makes one block
  blockhashes: new Map(), // blockhash -> last valid block height
  latest: null,
  statuses: new Map(), // signature -> {slot, err}
  transactions: new Map(), // signature -> base64 wire form of each landed transaction
  tokenAccounts: new Set(), // addresses of every token account placed or touched
};

function registerBlockhash() {
  state.latest = svm.latestBlockhash();
  state.blockhashes.set(state.latest, state.slot + MAX_PROCESSING_AGE);
  for (const [hash, lastValid] of state.blockhashes) {
    if (lastValid < state.slot) state.blockhashes.delete(hash);
  }
}
registerBlockhash();

function blockhashValid(hash) {
  const lastValid = state.blockhashes.get(hash);
  return lastValid !== undefined && lastValid >= state.slot;
}

// One more block: a new slot and a new blockhash.
function advance() {
  state.slot += 1;
  svm.expireBlockhash();
  registerBlockhash();
}

function context() {
  return { apiVersion: API_VERSION, slot: state.slot };
}
const withContext = (value) => ({ context: context(), value });

function getAccount(address) {
  const acc = svm.inner.getAccount(new PublicKey(address).toBytes());
  if (acc === null) return null;
  const account = {
    lamports: acc.lamports(),
    data: Buffer.from(acc.data()),
    owner: new PublicKey(acc.owner()).toBase58(),
    executable: acc.executable(),
    rentEpoch: acc.rentEpoch(),
  };
  // A node reports no account for one without lamports.
  return account.lamports === 0n ? null : account;
}

function setAccount(address, { lamports, data, owner, executable = false }) {
  svm.inner.setAccount(
    new PublicKey(address).toBytes(),
    new Account(BigInt(lamports), Uint8Array.from(data), new PublicKey(owner).toBytes(), executable, RENT_EXEMPT_RENT_EPOCH),
  );
}

const rentExemptMinimum = (size) => svm.minimumBalanceForRentExemption(BigInt(size));

// Pays for and signs the fixture transactions, and holds the authorities of
// the extension mints made here unless the caller names others.
const fixtureKey = Keypair.generate();
setAccount(fixtureKey.publicKey.toBase58(), { lamports: 10n ** 17n, data: [], owner: SYSTEM_PROGRAM });

// Runs instructions through the real programs outside the chain's blocks (no
// slot, no status), as testing_setAccount writes outside them. The blockhash
// check is off, so a random blockhash keeps every fixture signature new.
function runFixture(instructions, signers = []) {
  const tx = new Transaction({ feePayer: fixtureKey.publicKey, recentBlockhash: b58encode(randomBytes(32)) });
  tx.add(...instructions);
  tx.sign(fixtureKey, ...signers);
  const result = svm.sendTransaction(tx);
  if (result.constructor.name === "FailedTransactionMetadata") {
    const logs = result.meta().logs();
    throw invalidParams(`the token program refused the fixture: ${transactionError(result.err()).text} (${logs.at(-1) ?? "no log"})`);
  }
}

// New accounts need their own signature, so those at an address whose key
// nobody holds are made at a fresh keypair and then moved.
function moveAccount(from, to) {
  setAccount(to, getAccount(from));
  setAccount(from, { lamports: 0n, data: [], owner: SYSTEM_PROGRAM });
}

function associatedAddress(owner, mint, program) {
  return PublicKey.findProgramAddressSync(
    [new PublicKey(owner).toBytes(), new PublicKey(program).toBytes(), new PublicKey(mint).toBytes()],
    new PublicKey(ATA_PROGRAM),
  )[0].toBase58();
}

// ---------------------------------------------------------------- SPL layouts

function readOptionPubkey(data, offset) {
  return data.readUInt32LE(offset) === 1 ? b58encode(data.subarray(offset + 4, offset + 36)) : null;
}

function decodeMint(data) {
  if (data.length < 82) return null;
  return {
    mintAuthority: readOptionPubkey(data, 0),
    supply: data.readBigUInt64LE(36),
    decimals: data[44],
    isInitialized: data[45] === 1,
    freezeAuthority: readOptionPubkey(data, 46),
    extensions: data.length > 166 ? decodeExtensions(data.subarray(166)) : [],
  };
}

function encodeMint({ mintAuthority = null, supply = 0n, decimals, freezeAuthority = null }) {
  const data = Buffer.alloc(82);
  if (mintAuthority) {
    data.writeUInt32LE(1, 0);
    Buffer.from(new PublicKey(mintAuthority).toBytes()).copy(data, 4);
  }
  data.writeBigUInt64LE(BigInt(supply), 36);
  data[44] = decimals;
  data[45] = 1;
  if (freezeAuthority) {
    data.writeUInt32LE(1, 46);
    Buffer.from(new PublicKey(freezeAuthority).toBytes()).copy(data, 50);
  }
  return data;
}

const ACCOUNT_STATES = ["uninitialized", "initialized", "frozen"];

function decodeTokenAccount(data, program) {
  if (data.length < 165) return null;
  // Token-2022 accounts longer than 165 bytes say what they are at byte 165 (2 = account).
  if (data.length > 165 && (program !== TOKEN_2022_PROGRAM || data[165] !== 2)) return null;
  const isNative = data.readUInt32LE(109) === 1;
  return {
    mint: b58encode(data.subarray(0, 32)),
    owner: b58encode(data.subarray(32, 64)),
    amount: data.readBigUInt64LE(64),
    delegate: readOptionPubkey(data, 72),
    state: data[108],
    isNative,
    rentExemptReserve: isNative ? data.readBigUInt64LE(113) : null,
    delegatedAmount: data.readBigUInt64LE(121),
    closeAuthority: readOptionPubkey(data, 129),
    extensions: data.length > 165 ? decodeExtensions(data.subarray(166)) : [],
  };
}

function encodeTokenAccount({ mint, owner, amount, state = 1, rentExemptReserve = null }) {
  const data = Buffer.alloc(165);
  Buffer.from(new PublicKey(mint).toBytes()).copy(data, 0);
  Buffer.from(new PublicKey(owner).toBytes()).copy(data, 32);
  data.writeBigUInt64LE(BigInt(amount), 64);
  data[108] = state;
  if (rentExemptReserve !== null) {
    data.writeUInt32LE(1, 109);
    data.writeBigUInt64LE(BigInt(rentExemptReserve), 113);
  }
  return data;
}

// Token-2022 extensions in the node's jsonParsed form (UiExtension), by TLV type.
const readNonZeroPubkey = (v, at) => (v.subarray(at, at + 32).every((b) => b === 0) ? null : b58encode(v.subarray(at, at + 32)));
const transferFee = (v, at) => ({
  epoch: v.readBigUInt64LE(at),
  maximumFee: v.readBigUInt64LE(at + 8),
  transferFeeBasisPoints: v.readUInt16LE(at + 16),
});
const EXTENSIONS = {
  1: ["transferFeeConfig", 108, (v) => ({
    transferFeeConfigAuthority: readNonZeroPubkey(v, 0),
    withdrawWithheldAuthority: readNonZeroPubkey(v, 32),
    withheldAmount: v.readBigUInt64LE(64),
    olderTransferFee: transferFee(v, 72),
    newerTransferFee: transferFee(v, 90),
  })],
  2: ["transferFeeAmount", 8, (v) => ({ withheldAmount: v.readBigUInt64LE(0) })],
  3: ["mintCloseAuthority", 32, (v) => ({ closeAuthority: readNonZeroPubkey(v, 0) })],
  6: ["defaultAccountState", 1, (v) => ({ accountState: ACCOUNT_STATES[v[0]] ?? "uninitialized" })],
  7: ["immutableOwner", 0, null],
  8: ["memoTransfer", 1, (v) => ({ requireIncomingTransferMemos: v[0] === 1 })],
  9: ["nonTransferable", 0, null],
  11: ["cpiGuard", 1, (v) => ({ lockCpi: v[0] === 1 })],
  12: ["permanentDelegate", 32, (v) => ({ delegate: readNonZeroPubkey(v, 0) })],
  13: ["nonTransferableAccount", 0, null],
  14: ["transferHook", 64, (v) => ({ authority: readNonZeroPubkey(v, 0), programId: readNonZeroPubkey(v, 32) })],
  15: ["transferHookAccount", 1, (v) => ({ transferring: v[0] === 1 })],
};

function decodeExtensions(tlv) {
  const out = [];
  for (let at = 0; at + 4 <= tlv.length; ) {
    const type = tlv.readUInt16LE(at);
    const length = tlv.readUInt16LE(at + 2);
    if (type === 0) break;
    const value = tlv.subarray(at + 4, at + 4 + length);
    const [extension, size, parse] = EXTENSIONS[type] ?? [];
    if (extension === undefined || value.length !== size) out.push({ extension: "unparseableExtension" });
    else out.push(parse ? { extension, state: parse(value) } : { extension });
    at += 4 + length;
  }
  return out;
}

// real_number_string_trimmed: the exact decimal value, trailing zeros dropped.
function uiAmountString(amount, decimals) {
  const digits = amount.toString().padStart(decimals + 1, "0");
  if (decimals === 0) return digits;
  const whole = digits.slice(0, digits.length - decimals);
  const fraction = digits.slice(digits.length - decimals).replace(/0+$/, "");
  return fraction ? `${whole}.${fraction}` : whole;
}

function uiTokenAmount(amount, decimals) {
  return {
    amount: amount.toString(),
    decimals,
    uiAmount: Number(amount) / 10 ** decimals,
    uiAmountString: uiAmountString(amount, decimals),
  };
}

function mintDecimals(mint) {
  const acc = getAccount(mint);
  if (!acc || !(acc.owner in TOKEN_PROGRAMS)) return null;
  const decoded = decodeMint(acc.data);
  return decoded && decoded.isInitialized ? decoded.decimals : null;
}

// The "jsonParsed" form of an account a node can parse, else null.
function parseAccountData(acc) {
  const program = TOKEN_PROGRAMS[acc.owner];
  if (!program) return null;
  const space = acc.data.length;
  const token = decodeTokenAccount(acc.data, acc.owner);
  if (token) {
    const decimals = mintDecimals(token.mint);
    if (decimals === null) return null; // a node falls back to binary without the mint
    const info = {
      isNative: token.isNative,
      mint: token.mint,
      owner: token.owner,
      state: ACCOUNT_STATES[token.state] ?? "uninitialized",
      tokenAmount: uiTokenAmount(token.amount, decimals),
    };
    if (token.delegate) {
      info.delegate = token.delegate;
      info.delegatedAmount = uiTokenAmount(token.delegatedAmount, decimals);
    }
    if (token.isNative) info.rentExemptReserve = uiTokenAmount(token.rentExemptReserve, decimals);
    if (token.closeAuthority) info.closeAuthority = token.closeAuthority;
    if (token.extensions.length) info.extensions = token.extensions;
    return { program, parsed: { info, type: "account" }, space };
  }
  const mint = space === 82 || (acc.owner === TOKEN_2022_PROGRAM && space > 165 && acc.data[165] === 1)
    ? decodeMint(acc.data)
    : null;
  if (mint && mint.isInitialized) {
    const info = {
      decimals: mint.decimals,
      freezeAuthority: mint.freezeAuthority,
      isInitialized: true,
      mintAuthority: mint.mintAuthority,
      supply: mint.supply.toString(),
    };
    if (mint.extensions.length) info.extensions = mint.extensions;
    return { program, parsed: { info, type: "mint" }, space };
  }
  return null;
}

function encodeAccount(acc, encoding) {
  let data;
  if (encoding === "jsonParsed") {
    data = parseAccountData(acc) ?? [acc.data.toString("base64"), "base64"];
  } else if (encoding === "base64") {
    data = [acc.data.toString("base64"), "base64"];
  } else {
    if (acc.data.length > 128) {
      throw invalidParams("Encoded binary (base 58) data should be less than 128 bytes, please use Base64 encoding.");
    }
    data = encoding === "binary" ? b58encode(acc.data) : [b58encode(acc.data), "base58"];
  }
  return {
    data,
    executable: acc.executable,
    lamports: acc.lamports,
    owner: acc.owner,
    rentEpoch: RENT_EXEMPT_RENT_EPOCH,
    space: acc.data.length,
  };
}

// ---------------------------------------------------------------- transactions

// Strict base64, as the node's decoder is.
function decodeBase64(text) {
  for (let i = 0; i < text.length; i++) {
    if (!/[A-Za-z0-9+/=]/.test(text[i])) {
      throw invalidParams(`invalid base64 encoding: InvalidByte(${i}, ${text.charCodeAt(i)})`);
    }
  }
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0) {
    throw invalidParams("invalid base64 encoding: InvalidPadding");
  }
  return Buffer.from(text, "base64");
}

// Decodes the wire bytes of a transaction or a message. Only bytes that
// @solana/web3.js decodes and re-encodes to exactly the same bytes pass:
// LiteSVM aborts the whole process on bytes it cannot deserialise.
function decodeWire(text, encoding, kind) {
  const typeName = kind === "transaction"
    ? "solana_transaction::versioned::VersionedTransaction"
    : "solana_message::versioned::VersionedMessage";
  let bytes;
  if (encoding === "base58") {
    if (text.length > 1683) throw invalidParams(`base58 encoded ${typeName} too large: ${text.length} bytes (max: encoded/raw 1683/${PACKET_DATA_SIZE})`);
    bytes = b58decode(text);
    if (bytes === null) throw invalidParams("invalid base58 encoding: InvalidCharacter");
  } else {
    if (text.length > MAX_BASE64_SIZE) throw invalidParams(`base64 encoded ${typeName} too large: ${text.length} bytes (max: encoded/raw ${MAX_BASE64_SIZE}/${PACKET_DATA_SIZE})`);
    bytes = decodeBase64(text);
  }
  if (bytes.length > PACKET_DATA_SIZE) {
    throw invalidParams(`decoded ${typeName} too large: ${bytes.length} bytes (max: ${PACKET_DATA_SIZE} bytes)`);
  }
  let decoded;
  let again;
  try {
    if (kind === "transaction") {
      decoded = VersionedTransaction.deserialize(bytes);
      again = decoded.serialize();
    } else {
      decoded = VersionedMessage.deserialize(bytes);
      again = decoded.serialize();
    }
  } catch (e) {
    throw invalidParams(`failed to deserialize ${typeName}: io error: unexpected end of file`);
  }
  if (again.length < bytes.length && Buffer.from(again).equals(bytes.subarray(0, again.length))) {
    throw invalidParams(`failed to deserialize ${typeName}: Slice had bytes remaining after deserialization`);
  }
  if (!Buffer.from(again).equals(bytes)) {
    throw invalidParams(`failed to deserialize ${typeName}: invalid value`);
  }
  return { decoded, bytes };
}

const SANITIZE_FAILURE = "invalid transaction: Transaction failed to sanitize accounts offsets correctly";

function sanitizeMessage(message) {
  const h = message.header;
  const keys = message.staticAccountKeys.length;
  const lookups = (message.addressTableLookups ?? []).reduce(
    (n, l) => n + l.writableIndexes.length + l.readonlyIndexes.length,
    0,
  );
  const total = keys + lookups;
  const ok =
    keys > 0 &&
    h.numRequiredSignatures > 0 &&
    h.numReadonlySignedAccounts < h.numRequiredSignatures &&
    h.numRequiredSignatures + h.numReadonlyUnsignedAccounts <= keys &&
    total <= 256 &&
    message.compiledInstructions.every(
      (ix) =>
        ix.programIdIndex > 0 &&
        ix.programIdIndex < keys &&
        ix.accountKeyIndexes.every((i) => i < total),
    );
  return ok;
}

function verifySignatures(tx) {
  const message = Buffer.from(tx.message.serialize());
  return tx.signatures.every((sig, i) => {
    const key = createPublicKey({
      key: { kty: "OKP", crv: "Ed25519", x: Buffer.from(tx.message.staticAccountKeys[i].toBytes()).toString("base64url") },
      format: "jwk",
    });
    return verifySignature(null, message, key, Buffer.from(sig));
  });
}

// Fee a node charges: 5000 lamports a signature plus any prioritization fee
// (compute-unit price x compute-unit limit, rounded up).
function feeFor(message) {
  const keys = message.staticAccountKeys.map((k) => k.toBase58());
  let price = 0n;
  let limit = null;
  let defaultLimit = 0n;
  for (const ix of message.compiledInstructions) {
    const program = keys[ix.programIdIndex];
    defaultLimit += BUILTINS.has(program) ? 3000n : 200000n;
    if (program !== COMPUTE_BUDGET_PROGRAM) continue;
    const data = Buffer.from(ix.data);
    if (data[0] === 2 && data.length >= 5) limit = BigInt(data.readUInt32LE(1));
    if (data[0] === 3 && data.length >= 9) price = data.readBigUInt64LE(1);
  }
  const units = limit ?? (defaultLimit < 1_400_000n ? defaultLimit : 1_400_000n);
  const priority = (price * units + 999_999n) / 1_000_000n;
  return BigInt(message.header.numRequiredSignatures) * LAMPORTS_PER_SIGNATURE + priority;
}

// The keys of a message, static ones then those loaded from lookup tables
// (writable ones first, as the runtime orders them).
function messageKeys(message) {
  const keys = message.staticAccountKeys.map((k) => k.toBase58());
  const tables = (message.addressTableLookups ?? []).map((lookup) => {
    const table = getAccount(lookup.accountKey.toBase58());
    try {
      return table ? web3.AddressLookupTableAccount.deserialize(table.data).addresses : [];
    } catch {
      return [];
    }
  });
  for (const kind of ["writableIndexes", "readonlyIndexes"]) {
    message.addressTableLookups?.forEach((lookup, t) => {
      for (const i of lookup[kind]) if (tables[t][i]) keys.push(tables[t][i].toBase58());
    });
  }
  return keys;
}

// The rent rule, checked again on LiteSVM's simulated result: no account may
// end with 0 < lamports < its rent-exempt minimum unless it already was so,
// with the same size and no more lamports.
function rentViolation(keys, before, postAccounts) {
  for (const [address, account] of postAccounts) {
    const key = address.toBase58();
    const lamports = account.lamports();
    const size = account.data().length;
    if (lamports === 0n || lamports >= rentExemptMinimum(size)) continue;
    const pre = before.get(key);
    const wasRentPaying = pre && pre.lamports > 0n && pre.lamports < rentExemptMinimum(pre.data.length);
    if (wasRentPaying && pre.data.length === size && lamports <= pre.lamports) continue;
    return insufficientFundsForRent(Math.max(0, keys.indexOf(key)));
  }
  return null;
}

function rememberTokenAccounts(keys) {
  for (const key of keys) {
    const acc = getAccount(key);
    if (acc && acc.owner in TOKEN_PROGRAMS && decodeTokenAccount(acc.data, acc.owner)) state.tokenAccounts.add(key);
  }
}

function sendTransaction(params) {
  const [text, rawConfig] = paramList(params, 1, 2);
  stringParam(text);
  const config = configParam(rawConfig);
  const encoding = config.encoding ?? "base58";
  if (encoding !== "base58" && encoding !== "base64") {
    throw invalidParams(`unsupported encoding: ${encoding}. Supported encodings: base58, base64`);
  }
  const { decoded: tx } = decodeWire(text, encoding, "transaction");
  const message = tx.message;
  if (!sanitizeMessage(message) || tx.signatures.length !== message.header.numRequiredSignatures) {
    throw invalidParams(SANITIZE_FAILURE);
  }
  const signature = b58encode(tx.signatures[0]);
  const keys = messageKeys(message);
  const skipPreflight = config.skipPreflight === true;
  const signed = verifySignatures(tx);
  const blockhashOk = blockhashValid(message.recentBlockhash);

  if (!skipPreflight) {
    if (!signed) throw new RpcError(-32003, "Transaction signature verification failure");
    if (!blockhashOk) throw preflightFailure({ json: "BlockhashNotFound", text: "Blockhash not found" });
    const before = new Map(keys.map((k) => [k, getAccount(k)]));
    const sim = svm.simulateTransaction(tx);
    if (sim.constructor.name === "FailedTransactionMetadata") {
      const meta = sim.meta();
      throw preflightFailure(transactionError(sim.err()), meta.logs(), Number(meta.computeUnitsConsumed()));
    }
    const violation = rentViolation(keys, before, sim.postAccounts());
    if (violation) throw preflightFailure(violation, sim.meta().logs(), Number(sim.meta().computeUnitsConsumed()));
  } else if (!signed || !blockhashOk) {
    return signature; // a node forwards it; the cluster drops it and it never lands
  }

  const result = svm.sendTransaction(tx);
  if (result.constructor.name === "FailedTransactionMetadata") {
    const err = result.err();
    if (!LANDS_WITH_ERROR.has(err?.constructor?.name)) {
      if (skipPreflight) return signature; // dropped before a block
      throw preflightFailure(transactionError(err), result.meta().logs());
    }
    // With preflight this cannot happen (the simulation passed); without, it lands failed.
    state.statuses.set(signature, { slot: state.slot, err: transactionError(err).json });
  } else {
    state.statuses.set(signature, { slot: state.slot, err: null });
  }
  state.transactions.set(signature, Buffer.from(tx.serialize()).toString("base64"));
  rememberTokenAccounts(keys);
  advance();
  return signature;
}

// ---------------------------------------------------------------- methods

const methods = {
  getHealth: () => "ok",
  getVersion: () => ({ "feature-set": FEATURE_SET, "solana-core": API_VERSION }),
  getGenesisHash: () => GENESIS[opts.cluster],
  getSlot: (params) => {
    configParam(paramList(params, 0, 1)[0]);
    return state.slot;
  },
  getBlockHeight: (params) => {
    configParam(paramList(params, 0, 1)[0]);
    return state.slot;
  },

  // [signature, {encoding: "base64"}?] -> the landed transaction in the base64
  // wire form with its slot and error, or null. Other encodings are refused.
  getTransaction(params) {
    const [signature, rawConfig] = paramList(params, 1, 2);
    stringParam(signature);
    const config = configParam(rawConfig);
    if ((config.encoding ?? "json") !== "base64") {
      throw invalidParams("this node answers getTransaction in the base64 encoding only");
    }
    const status = state.statuses.get(signature);
    const wire = state.transactions.get(signature);
    if (!status || !wire) return null;
    return { slot: status.slot, blockTime: null, version: "legacy", transaction: [wire, "base64"], meta: { err: status.err } };
  },

  // The epoch is LiteSVM's clock's; slots of an epoch as on mainnet.
  getEpochInfo(params) {
    configParam(paramList(params, 0, 1)[0]);
    const epoch = svm.getClock().epoch;
    return {
      absoluteSlot: state.slot,
      blockHeight: state.slot,
      epoch,
      slotIndex: state.slot % 432000,
      slotsInEpoch: 432000,
      transactionCount: null,
    };
  },

  getBalance(params) {
    const [address, config] = paramList(params, 1, 2);
    configParam(config);
    const acc = getAccount(pubkeyParam(address));
    return withContext(acc ? acc.lamports : 0n);
  },

  getAccountInfo(params) {
    const [address, rawConfig] = paramList(params, 1, 2);
    const config = configParam(rawConfig);
    const encoding = encodingParam(config, "binary");
    const acc = getAccount(pubkeyParam(address));
    return withContext(acc ? encodeAccount(acc, encoding) : null);
  },

  getMinimumBalanceForRentExemption(params) {
    const [size, config] = paramList(params, 1, 2);
    configParam(config);
    return rentExemptMinimum(u64Param(size));
  },

  getLatestBlockhash(params) {
    configParam(paramList(params, 0, 1)[0]);
    return withContext({ blockhash: state.latest, lastValidBlockHeight: state.blockhashes.get(state.latest) });
  },

  isBlockhashValid(params) {
    const [hash, config] = paramList(params, 1, 2);
    configParam(config);
    const bytes = b58decode(stringParam(hash));
    if (!bytes || bytes.length !== 32) throw invalidParams("Invalid param: Invalid");
    return withContext(blockhashValid(hash));
  },

  getFeeForMessage(params) {
    const [text, config] = paramList(params, 1, 2);
    configParam(config);
    const { decoded: message } = decodeWire(stringParam(text), "base64", "message");
    if (!sanitizeMessage(message)) throw invalidParams("invalid transaction message: index out of bounds");
    return withContext(blockhashValid(message.recentBlockhash) ? feeFor(message) : null);
  },

  getTokenAccountsByOwner(params) {
    const [owner, filter, rawConfig] = paramList(params, 2, 3);
    pubkeyParam(owner);
    const config = configParam(rawConfig);
    const encoding = encodingParam(config, "binary");
    if (filter === null || typeof filter !== "object" || Array.isArray(filter) || ("mint" in filter) === ("programId" in filter)) {
      throw invalidParams("Invalid params: data did not match any variant of untagged enum RpcTokenAccountsFilter.");
    }
    let program;
    let mint = null;
    if ("mint" in filter) {
      mint = pubkeyParam(filter.mint);
      const mintAccount = getAccount(mint);
      if (!mintAccount || !(mintAccount.owner in TOKEN_PROGRAMS)) throw invalidParams("Invalid param: could not find mint");
      program = mintAccount.owner;
    } else {
      program = pubkeyParam(filter.programId);
      if (!(program in TOKEN_PROGRAMS)) throw invalidParams("Invalid param: unrecognized Token program id");
    }
    const value = [];
    for (const address of state.tokenAccounts) {
      const acc = getAccount(address);
      if (!acc || acc.owner !== program) continue;
      const token = decodeTokenAccount(acc.data, acc.owner);
      if (!token || token.owner !== owner || (mint && token.mint !== mint)) continue;
      value.push({ account: encodeAccount(acc, encoding), pubkey: address });
    }
    return withContext(value);
  },

  getTokenAccountBalance(params) {
    const [address, config] = paramList(params, 1, 2);
    configParam(config);
    const acc = getAccount(pubkeyParam(address));
    const token = acc && acc.owner in TOKEN_PROGRAMS ? decodeTokenAccount(acc.data, acc.owner) : null;
    if (!token) throw invalidParams("Invalid param: not a Token account");
    const decimals = mintDecimals(token.mint);
    if (decimals === null) throw invalidParams("Invalid param: could not find mint");
    return withContext(uiTokenAmount(token.amount, decimals));
  },

  sendTransaction,

  getSignatureStatuses(params) {
    const [signatures, config] = paramList(params, 1, 2);
    configParam(config);
    if (!Array.isArray(signatures)) throw invalidParams(`Invalid params: invalid type: ${describe(signatures)}, expected a sequence.`);
    if (signatures.length > 256) throw invalidParams("Too many inputs provided; max 256");
    const value = signatures.map((s) => {
      const bytes = b58decode(stringParam(s));
      if (!bytes || bytes.length !== 64) throw invalidParams("Invalid param: Invalid");
      const status = state.statuses.get(s);
      if (!status) return null;
      return {
        confirmationStatus: "finalized",
        confirmations: null,
        err: status.err,
        slot: status.slot,
        status: status.err === null ? { Ok: null } : { Err: status.err },
      };
    });
    return withContext(value);
  },

  requestAirdrop(params) {
    const [address, lamports, config] = paramList(params, 2, 3);
    configParam(config);
    const to = new PublicKey(pubkeyParam(address));
    const amount = u64Param(lamports);
    const result = svm.airdrop(to, amount);
    advance(); // a fresh blockhash keeps the next identical airdrop from being a duplicate
    if (!result || result.constructor.name === "FailedTransactionMetadata") {
      const reason = result ? transactionError(result.err()).text : "no result";
      throw new RpcError(-32603, `airdrop request failed: ${reason}`);
    }
    const signature = b58encode(result.signature());
    state.statuses.set(signature, { slot: state.slot - 1, err: null });
    return signature;
  },

  // ---------------------------------------------------------- test control

  // {decimals, program?: "spl"|"token-2022"|program id, mint?, supply?, mintAuthority?, freezeAuthority?,
  //  transferFee?: {basisPoints, maximumFee}, nonTransferable?: true, transferHook?: {programId},
  //  defaultAccountState?: "initialized"|"frozen"} -> {mint, program}.
  // Without extensions: an initialised 82-byte mint written directly. With any,
  // a Token-2022 mint initialised by the program itself; its authorities (fee
  // config, withheld withdrawal and hook authority too) default to the
  // fixture key, and so does the freeze authority a default-frozen mint needs.
  testing_createMint(params) {
    const args = testingArgs(params);
    const extensions = mintExtensionsArg(args);
    if (extensions.length && args.program !== undefined && tokenProgramArg(args.program) !== TOKEN_2022_PROGRAM) {
      throw invalidParams("mint extensions need the token-2022 program");
    }
    const program = extensions.length ? TOKEN_2022_PROGRAM : tokenProgramArg(args.program);
    const mint = args.mint === undefined ? b58encode(randomBytes(32)) : pubkeyParam(args.mint);
    const decimals = decimalsArg(args.decimals);
    const supply = args.supply === undefined ? 0n : u64Param(args.supply);
    if (extensions.length) createExtensionMint(mint, decimals, supply, extensions, args);
    else createMint(mint, program, decimals, supply, args);
    return { mint, program };
  },

  // {owner, mint, amount, decimals?, program?, address?, state?: "initialized"|"frozen"}
  // -> {address, mint, program}. Places a token account holding `amount` (at the
  // owner's associated token address unless `address` is given), creating the
  // mint first when it does not exist, and keeps the mint's supply in step.
  // An account already there for the same mint and owner is kept and updated.
  // For a mint with extensions the account is created by the programs (see
  // createTokenAccountByProgram); otherwise it is a 165-byte account written
  // directly. Without `state`, the account takes the mint's default state.
  testing_setTokenAccount(params) {
    const args = testingArgs(params);
    const owner = pubkeyParam(args.owner);
    const mint = pubkeyParam(args.mint);
    const amount = u64Param(args.amount ?? 0);
    let program = args.program === undefined ? null : tokenProgramArg(args.program);
    const mintAccount = getAccount(mint);
    if (mintAccount) {
      if (!(mintAccount.owner in TOKEN_PROGRAMS)) throw invalidParams(`${mint} is not a token mint`);
      if (program && program !== mintAccount.owner) {
        throw invalidParams(`mint ${mint} belongs to ${mintAccount.owner}, not ${program}`);
      }
      program = mintAccount.owner;
      const decimals = decodeMint(mintAccount.data).decimals;
      if (args.decimals !== undefined && decimalsArg(args.decimals) !== decimals) {
        throw invalidParams(`mint ${mint} has ${decimals} decimals, not ${args.decimals}`);
      }
    } else {
      if (args.decimals === undefined) throw invalidParams("decimals is required to create the mint");
      program = program ?? TOKEN_PROGRAM;
      createMint(mint, program, decimalsArg(args.decimals), 0n, {});
    }
    const address = args.address === undefined ? associatedAddress(owner, mint, program) : pubkeyParam(args.address);
    const decodedMint = decodeMint(getAccount(mint).data);
    let stateCode = { initialized: 1, frozen: 2 }[args.state];
    if (args.state === undefined) {
      const preset = decodedMint.extensions.find((e) => e.extension === "defaultAccountState");
      stateCode = preset?.state.accountState === "frozen" ? 2 : 1;
    }
    if (!stateCode) throw invalidParams("state must be initialized or frozen");
    const native = NATIVE_MINTS.has(mint);

    const previous = getAccount(address);
    const before = previous && previous.owner === program ? decodeTokenAccount(previous.data, program) : null;
    if (!before || before.mint !== mint || before.owner !== owner) {
      if (previous) setAccount(address, { lamports: 0n, data: [], owner: SYSTEM_PROGRAM });
      if (program === TOKEN_2022_PROGRAM && mintAccount && mintAccount.data.length > 82) {
        createTokenAccountByProgram(address, owner, mint, program);
      } else {
        const reserve = rentExemptMinimum(165);
        setAccount(address, {
          lamports: reserve,
          data: encodeTokenAccount({ mint, owner, amount: 0n, state: 1, rentExemptReserve: native ? reserve : null }),
          owner: program,
        });
      }
    }
    // Amount and state sit at these offsets whatever the extensions, and
    // MintTo, Burn, FreezeAccount and ThawAccount change nothing else here.
    const account = getAccount(address);
    const data = Buffer.from(account.data);
    data.writeBigUInt64LE(amount, 64);
    data[108] = stateCode;
    const lamports = native ? decodeTokenAccount(data, program).rentExemptReserve + amount : account.lamports;
    setAccount(address, { lamports, data, owner: program });

    // Supply follows the holdings placed, as it would on chain.
    let supply = decodedMint.supply + amount - (before && before.mint === mint ? before.amount : 0n);
    if (supply < 0n) supply = 0n;
    if (!native) writeSupply(mint, supply > U64_MAX ? U64_MAX : supply);
    state.tokenAccounts.add(address);
    return { address, mint, program };
  },

  // {address, lamports, data?: base64, owner?, executable?}: writes any account.
  testing_setAccount(params) {
    const args = testingArgs(params);
    const address = pubkeyParam(args.address);
    setAccount(address, {
      lamports: u64Param(args.lamports),
      data: args.data === undefined ? Buffer.alloc(0) : decodeBase64(stringParam(args.data)),
      owner: args.owner === undefined ? SYSTEM_PROGRAM : pubkeyParam(args.owner),
      executable: args.executable === true,
    });
    rememberTokenAccounts([address]);
    return null;
  },

  // Makes a new block (new slot and blockhash) without a transaction.
  testing_advanceBlock() {
    advance();
    return { slot: state.slot, blockhash: state.latest };
  },
};

function testingArgs(params) {
  const args = Array.isArray(params) ? params[0] : params;
  if (args === null || typeof args !== "object" || Array.isArray(args)) {
    throw invalidParams("Invalid params: expected one object of named arguments.");
  }
  return args;
}

function tokenProgramArg(v) {
  if (v === undefined || v === "spl" || v === "spl-token" || v === TOKEN_PROGRAM) return TOKEN_PROGRAM;
  if (v === "token-2022" || v === "spl-token-2022" || v === TOKEN_2022_PROGRAM) return TOKEN_2022_PROGRAM;
  throw invalidParams(`program must be "spl" or "token-2022", not ${JSON.stringify(v)}`);
}

function decimalsArg(v) {
  if (!Number.isInteger(v) || v < 0 || v > 255) throw invalidParams("decimals must be an integer from 0 to 255");
  return v;
}

function createMint(mint, program, decimals, supply, { mintAuthority = null, freezeAuthority = null }) {
  if (getAccount(mint)) throw invalidParams(`account ${mint} already exists`);
  setAccount(mint, {
    lamports: rentExemptMinimum(82),
    data: encodeMint({
      mintAuthority: mintAuthority && pubkeyParam(mintAuthority),
      supply,
      decimals,
      freezeAuthority: freezeAuthority && pubkeyParam(freezeAuthority),
    }),
    owner: program,
  });
}

function writeSupply(mint, supply) {
  const acc = getAccount(mint);
  const data = Buffer.from(acc.data);
  data.writeBigUInt64LE(supply, 36);
  setAccount(mint, { ...acc, data });
}

// The Token-2022 initialise instructions asked for by testing_createMint's
// arguments, as [extension type, (mint, authority) => instruction].
function mintExtensionsArg(args) {
  const program = new PublicKey(TOKEN_2022_PROGRAM);
  const out = [];
  if (args.transferFee !== undefined) {
    const fee = args.transferFee;
    if (fee === null || typeof fee !== "object" || !Number.isInteger(fee.basisPoints) || fee.basisPoints < 0 || fee.basisPoints > 10000) {
      throw invalidParams("transferFee must be {basisPoints: 0 to 10000, maximumFee}");
    }
    const maximumFee = u64Param(fee.maximumFee);
    out.push([spl.ExtensionType.TransferFeeConfig, (mint, authority) =>
      spl.createInitializeTransferFeeConfigInstruction(mint, authority, authority, fee.basisPoints, maximumFee, program)]);
  }
  if (args.nonTransferable !== undefined && args.nonTransferable !== false) {
    if (args.nonTransferable !== true) throw invalidParams("nonTransferable must be true or false");
    out.push([spl.ExtensionType.NonTransferable, (mint) => spl.createInitializeNonTransferableMintInstruction(mint, program)]);
  }
  if (args.transferHook !== undefined) {
    if (args.transferHook === null || typeof args.transferHook !== "object") throw invalidParams("transferHook must be {programId}");
    const hook = new PublicKey(pubkeyParam(args.transferHook.programId));
    out.push([spl.ExtensionType.TransferHook, (mint, authority) =>
      spl.createInitializeTransferHookInstruction(mint, authority, hook, program)]);
  }
  if (args.defaultAccountState !== undefined) {
    const preset = { initialized: spl.AccountState.Initialized, frozen: spl.AccountState.Frozen }[args.defaultAccountState];
    if (preset === undefined) throw invalidParams('defaultAccountState must be "initialized" or "frozen"');
    out.push([spl.ExtensionType.DefaultAccountState, (mint) =>
      spl.createInitializeDefaultAccountStateInstruction(mint, preset, program)]);
  }
  return out;
}

// A rent-exempt account of `size` bytes at `key`, owned by `program`, paid by
// the fixture key.
function fixtureAccount(key, size, program) {
  return SystemProgram.createAccount({
    fromPubkey: fixtureKey.publicKey,
    newAccountPubkey: key.publicKey,
    lamports: Number(rentExemptMinimum(size)),
    space: size,
    programId: program,
  });
}

function createExtensionMint(mint, decimals, supply, extensions, args) {
  if (getAccount(mint)) throw invalidParams(`account ${mint} already exists`);
  const program = new PublicKey(TOKEN_2022_PROGRAM);
  const key = Keypair.generate();
  const authority = args.mintAuthority == null ? fixtureKey.publicKey : new PublicKey(pubkeyParam(args.mintAuthority));
  let freezeAuthority = args.freezeAuthority == null ? null : new PublicKey(pubkeyParam(args.freezeAuthority));
  if (!freezeAuthority && args.defaultAccountState === "frozen") freezeAuthority = fixtureKey.publicKey;
  const size = spl.getMintLen(extensions.map(([type]) => type));
  runFixture([
    fixtureAccount(key, size, program),
    ...extensions.map(([, init]) => init(key.publicKey, authority)),
    spl.createInitializeMint2Instruction(key.publicKey, decimals, authority, freezeAuthority, program),
  ], [key]);
  moveAccount(key.publicKey.toBase58(), mint);
  if (supply) writeSupply(mint, supply);
}

// The owner's associated account is made by the Associated Token Account
// program (so it has ImmutableOwner and every account extension the mint
// requires); any other address gets InitializeAccount3 on an account sized
// for the mint, at a fresh keypair, then moved. Either way the mint's default
// account state applies.
function createTokenAccountByProgram(address, owner, mint, program) {
  const programKey = new PublicKey(program);
  const mintKey = new PublicKey(mint);
  const ownerKey = new PublicKey(owner);
  if (address === associatedAddress(owner, mint, program)) {
    runFixture([spl.createAssociatedTokenAccountIdempotentInstruction(
      fixtureKey.publicKey, new PublicKey(address), ownerKey, mintKey, programKey)]);
    return;
  }
  const mintAccount = getAccount(mint);
  const mintTypes = spl.getExtensionTypes(mintAccount.data.subarray(166));
  const types = mintTypes.map(spl.getAccountTypeOfMintType).filter((t) => spl.isAccountExtension(t));
  // The program also wants ImmutableOwner on accounts of non-transferable mints.
  const immutableOwner = mintTypes.includes(spl.ExtensionType.NonTransferable);
  if (immutableOwner) types.push(spl.ExtensionType.ImmutableOwner);
  const size = spl.getAccountLen(types);
  const key = Keypair.generate();
  runFixture([
    fixtureAccount(key, size, programKey),
    ...(immutableOwner ? [spl.createInitializeImmutableOwnerInstruction(key.publicKey, programKey)] : []),
    spl.createInitializeAccount3Instruction(key.publicKey, mintKey, ownerKey, programKey),
  ], [key]);
  moveAccount(key.publicKey.toBase58(), address);
}

// ---------------------------------------------------------------- JSON-RPC over HTTP

// JSON with u64 values (BigInt) written as exact integers, as a node writes them.
function toJson(value) {
  return JSON.stringify(value, (_, v) => (typeof v === "bigint" ? `@@u64:${v}@@` : v)).replace(
    /"@@u64:(\d+)@@"/g,
    "$1",
  );
}

function handle(request) {
  const id = request && typeof request === "object" && "id" in request ? request.id : null;
  const reply = (body) => ({ jsonrpc: "2.0", ...body, id });
  if (
    request === null ||
    typeof request !== "object" ||
    Array.isArray(request) ||
    request.jsonrpc !== "2.0" ||
    typeof request.method !== "string"
  ) {
    return reply({ error: { code: -32600, message: "Invalid request" } });
  }
  const method = Object.hasOwn(methods, request.method) ? methods[request.method] : null;
  if (!method) return reply({ error: { code: -32601, message: "Method not found" } });
  try {
    const result = method(request.params);
    log(`${request.method} ok`);
    return reply({ result });
  } catch (e) {
    if (!(e instanceof RpcError)) {
      log(`${request.method} internal error: ${e.stack || e}`);
      return reply({ error: { code: -32603, message: "Internal error" } });
    }
    log(`${request.method} error ${e.code}: ${e.message}`);
    const error = { code: e.code, message: e.message };
    if (e.data !== undefined) error.data = e.data;
    return reply({ error });
  }
}

function log(line) {
  process.stderr.write(`solana_rpc: ${line}\n`);
}

const MAX_BODY = 50 * 1024;

const server = http.createServer((req, res) => {
  if (req.method === "GET" && req.url === "/health") {
    res.writeHead(200, { "content-type": "text/plain" }).end("ok");
    return;
  }
  if (req.method !== "POST") {
    res.writeHead(405, { allow: "POST" }).end("Used HTTP Method is not allowed. POST or OPTIONS is required");
    return;
  }
  const chunks = [];
  let size = 0;
  req.on("data", (chunk) => {
    size += chunk.length;
    if (size <= MAX_BODY) chunks.push(chunk);
  });
  req.on("end", () => {
    if (size > MAX_BODY) {
      res.writeHead(413).end("Payload Too Large");
      return;
    }
    let body;
    try {
      body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    } catch {
      send(res, { jsonrpc: "2.0", error: { code: -32700, message: "Parse error" }, id: null });
      return;
    }
    if (Array.isArray(body)) {
      if (body.length === 0) {
        send(res, { jsonrpc: "2.0", error: { code: -32600, message: "Invalid request" }, id: null });
        return;
      }
      const replies = body.filter((r) => !(r && typeof r === "object" && !("id" in r))).map(handle);
      send(res, replies.length ? replies : null);
    } else if (body && typeof body === "object" && !("id" in body)) {
      handle(body); // a notification: done, no reply
      send(res, null);
    } else {
      send(res, handle(body));
    }
  });
});

function send(res, value) {
  if (value === null) {
    res.writeHead(200, { "content-type": "application/json; charset=utf-8", "content-length": 0 }).end();
    return;
  }
  const text = toJson(value) + "\n";
  res.writeHead(200, { "content-type": "application/json; charset=utf-8", "content-length": Buffer.byteLength(text) });
  res.end(text);
}

function shutdown() {
  server.close(() => process.exit(0));
  server.closeAllConnections();
  setTimeout(() => process.exit(0), 2000).unref();
}
process.on("SIGTERM", shutdown);
process.on("SIGINT", shutdown);
process.on("SIGHUP", shutdown);
// --exit-with-stdin: also close when standard input closes (the test process
// holding the other end died), so no peer outlives a killed test run.
if (opts["exit-with-stdin"]) {
  process.stdin.on("end", shutdown);
  process.stdin.on("error", shutdown);
  process.stdin.resume();
}

server.listen(port, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ url: `http://127.0.0.1:${server.address().port}` }) + "\n");
});

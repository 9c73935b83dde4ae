#!/usr/bin/env node
// Starts Hardhat's in-memory EVM node (Hardhat 2) on 127.0.0.1, fully offline.
//
//   node evm_node.mjs --port P --chain-id N [--legacy-fees]
//
// --legacy-fees runs Berlin rules: blocks carry no base fee and only legacy
// gas prices apply.
//
// --port 0 (the default) picks a free port. With --exit-with-stdin it also
// stops when its standard input closes (the test process that holds the other
// end died), so no node outlives a killed test run. Prints one JSON line
// {"url":"http://127.0.0.1:P"} on stdout once the node answers JSON-RPC;
// Hardhat's own output goes to stderr. SIGTERM or SIGINT stops the node and
// then this launcher; if the node dies, the launcher exits with its status.
import { spawn } from "node:child_process";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const here = path.dirname(fileURLToPath(import.meta.url));
const { values: opts } = parseArgs({
  options: {
    port: { type: "string", default: "0" },
    "chain-id": { type: "string", default: "31337" },
    "exit-with-stdin": { type: "boolean", default: false },
    "legacy-fees": { type: "boolean", default: false },
  },
});
const chainId = Number(opts["chain-id"]);
const wantedPort = Number(opts.port);
if (!Number.isSafeInteger(chainId) || chainId <= 0) fail(`bad --chain-id ${opts["chain-id"]}`);
if (!Number.isInteger(wantedPort) || wantedPort < 0 || wantedPort > 65535) fail(`bad --port ${opts.port}`);

function fail(message) {
  process.stderr.write(`evm_node: ${message}\n`);
  process.exit(2);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function answersChainId(url) {
  try {
    const reply = await fetch(url, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "eth_chainId", params: [] }),
      signal: AbortSignal.timeout(2000),
    });
    const body = await reply.json();
    return body.result === "0x" + chainId.toString(16);
  } catch {
    return false;
  }
}

let child = null;
let stopping = false;

function stop(signal) {
  if (stopping) return;
  stopping = true;
  if (child && child.exitCode === null && child.signalCode === null) {
    child.kill("SIGTERM");
    const force = setTimeout(() => child.kill("SIGKILL"), 5000);
    force.unref();
    child.once("exit", () => process.exit(0));
  } else {
    process.exit(0);
  }
}
process.on("SIGTERM", () => stop("SIGTERM"));
process.on("SIGINT", () => stop("SIGINT"));
process.on("SIGHUP", () => stop("SIGHUP"));
if (opts["exit-with-stdin"]) {
  process.stdin.on("end", () => stop("stdin closed"));
  process.stdin.on("error", () => stop("stdin error"));
  process.stdin.resume();
}

// Starts Hardhat on `port`; resolves true once it answers, false if it died first.
async function start(port) {
  const url = `http://127.0.0.1:${port}`;
  const hardhat = path.join(here, "node_modules", "hardhat", "internal", "cli", "bootstrap.js");
  child = spawn(
    process.execPath,
    [hardhat, "--config", path.join(here, "hardhat.config.cjs"), "node", "--hostname", "127.0.0.1", "--port", String(port)],
    {
      cwd: here,
      stdio: ["ignore", process.stderr, process.stderr],
      env: {
        ...process.env,
        TOLLVANE_PEER_CHAIN_ID: String(chainId),
        TOLLVANE_PEER_LEGACY_FEES: opts["legacy-fees"] ? "1" : "0",
        HARDHAT_DISABLE_TELEMETRY_PROMPT: "true",
        HARDHAT_TELEMETRY_CONSENT: "false",
        FORCE_COLOR: "0",
        NO_COLOR: "1",
      },
    },
  );
  let exited = false;
  child.once("exit", () => (exited = true));
  const deadline = Date.now() + 60_000;
  while (!exited && !stopping && Date.now() < deadline) {
    if (await answersChainId(url)) return url;
    await sleep(100);
  }
  if (!exited && !stopping) {
    process.stderr.write("evm_node: Hardhat did not answer within 60 s\n");
    stop("timeout");
  }
  return null;
}

let url = null;
for (let attempt = 0; attempt < 3 && !url && !stopping; attempt++) {
  // A free port picked here can be taken before Hardhat binds it: retry then.
  url = await start(wantedPort || (await freePort()));
  if (!url && wantedPort) break;
}
if (!url) {
  if (!stopping) {
    process.stderr.write("evm_node: Hardhat exited before it answered\n");
    process.exit(1);
  }
} else {
  process.stdout.write(JSON.stringify({ url }) + "\n");
  child.once("exit", (code, signal) => {
    if (stopping) return;
    process.stderr.write(`evm_node: Hardhat exited (${signal ?? code})\n`);
    process.exit(code ?? 1);
  });
}

#!/usr/bin/env node
// Compiles contracts/*.sol offline with solc-js (the compiler shipped in the
// solc npm package) and writes ABI, creation bytecode and method selectors to
// build/contracts.json. The file is reused while the sources, the compiler
// and the settings are unchanged.
//
//   node compile_contracts.mjs [--force]
//
// Prints one JSON line: {"path": ".../build/contracts.json", "cached": bool, "ms": N}.
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const started = Date.now();
const contractsDir = path.join(here, "contracts");
const buildDir = path.join(here, "build");
const outPath = path.join(buildDir, "contracts.json");
const force = process.argv.includes("--force");

const settings = {
  // Cancun bytecode runs on every later hardfork the EVM peer may be set to.
  evmVersion: "cancun",
  optimizer: { enabled: true, runs: 200 },
  outputSelection: { "*": { "*": ["abi", "evm.bytecode.object", "evm.methodIdentifiers"] } },
};

const files = fs.readdirSync(contractsDir).filter((f) => f.endsWith(".sol")).sort();
const sources = Object.fromEntries(
  files.map((f) => [f, { content: fs.readFileSync(path.join(contractsDir, f), "utf8") }]),
);
const solcVersion = require("solc/package.json").version;
const key = createHash("sha256")
  .update(JSON.stringify({ solcVersion, settings, sources }))
  .digest("hex");

function report(cached) {
  process.stdout.write(JSON.stringify({ path: outPath, cached, ms: Date.now() - started }) + "\n");
}

if (!force) {
  try {
    const previous = JSON.parse(fs.readFileSync(outPath, "utf8"));
    if (previous.key === key) {
      report(true);
      process.exit(0);
    }
  } catch {
    // No usable cache: compile.
  }
}

const solc = require("solc");
const output = JSON.parse(
  solc.compile(JSON.stringify({ language: "Solidity", sources, settings }), {
    import: (p) => ({ error: `imports are not supported offline: ${p}` }),
  }),
);
const errors = (output.errors || []).filter((e) => e.severity === "error");
for (const e of output.errors || []) process.stderr.write((e.formattedMessage || e.message) + "\n");
if (errors.length) process.exit(1);

const contracts = {};
for (const [file, byName] of Object.entries(output.contracts)) {
  for (const [name, c] of Object.entries(byName)) {
    contracts[name] = {
      source: file,
      abi: c.abi,
      bytecode: "0x" + c.evm.bytecode.object,
      methodIdentifiers: c.evm.methodIdentifiers,
    };
  }
}

fs.mkdirSync(buildDir, { recursive: true });
// Write then rename so concurrent test processes never read half a file.
const tmp = `${outPath}.${process.pid}.tmp`;
fs.writeFileSync(tmp, JSON.stringify({ key, solcVersion: solc.version(), settings, contracts }, null, 1) + "\n");
fs.renameSync(tmp, outPath);
report(false);

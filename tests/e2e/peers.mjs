// The real chains for window tests: tests/integration/serve_peers.py started
// as a child, and a plain JSON-RPC call to read what landed on them.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));

export const PEERS_INSTALLED = path.join(HERE, '..', 'peers', 'node_modules');
// Account 0 of the well-known "abandon … about" phrase, funded by serve_peers.py.
export const OWNER = '0x9858EfFD232B4033E47d90003D41EC34EcaEda94';
export const SOL_OWNER = 'HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk';

// The nodes, alive until our end of the script's standard input closes.
// startPeers('--markup', OWNER) starts the EVM node and the misbehaving server only.
export async function startPeers(...args) {
  const proc = spawn('python3', [path.join(HERE, '..', 'integration', 'serve_peers.py'),
    ...(args.length ? args : [OWNER, SOL_OWNER])], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: proc.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`serve_peers.py exited with ${code}`)));
  });
  return { proc, ...JSON.parse(first) };
}

// tests/peers/latency_proxy.mjs in front of `target`, holding the calls of the
// methods named in `delayOnly` for `delayMs`; alive until our end of its
// standard input closes.
export async function startProxy(target, delayMs, delayOnly) {
  const proc = spawn(process.execPath, [path.join(HERE, '..', 'peers', 'latency_proxy.mjs'),
    '--target', target, '--delay-ms', String(delayMs), '--delay-only', delayOnly, '--exit-with-stdin'],
  { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`latency_proxy.mjs exited with ${code}`)));
  });
  return { proc, ...JSON.parse(line) };
}

export async function rpc(url, method, params) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
  });
  return (await res.json()).result;
}

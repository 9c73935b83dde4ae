// The window's bridge under load: the page fires 200 mixed invokes at once
// against local chains whose every RPC call is held 60 ms, while the stick
// folder is renamed away and back. Every invoke settles exactly once with an
// answer to its own request, the program neither deadlocks nor (in a
// ThreadSanitizer build) races, and no direct command stalls behind the busy
// workers. Prints the latency tables, timed in the page with performance.now().
// Needs TOLLVANE_BIN, a DISPLAY and the test peers' npm packages. With
// TOLLVANE_LOAD_RESULT set it also writes its figures there as JSON, for
// bench/load_bench.py, which holds the direct commands to 50 ms; with
// TOLLVANE_LOAD_QUIET=1 it sends only the probes, to idle workers and a stick
// that stays (the bench's baseline).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { OWNER, PEERS_INSTALLED, SOL_OWNER, rpc, startPeers } from './peers.mjs';
import { Driver, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const BIN = process.env.TOLLVANE_BIN;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ' +
  'abandon about';
const PASSWORD = 'correct horse';
const SEED = Number(process.env.TOLLVANE_LOAD_SEED ?? Date.now() % 1000000);
const QUIET = process.env.TOLLVANE_LOAD_QUIET === '1';
const QUIET_PROBES = 66;

// The same mix as tests/integration/load_run.py.
const DIRECT = new Set(['get_status', 'get_networks', 'list_volumes', 'cancel_send', 'rename_account', 'lock']);
const MIX = {
  get_balances: 50, prepare_send: 40, unlock: 4,
  get_status: 30, get_networks: 15, list_volumes: 15, cancel_send: 20, rename_account: 20, lock: 6,
};
const PROBES = ['get_status', 'list_volumes', 'get_networks', 'cancel_send', 'rename_account', 'lock'];
const RPC_DELAY_MS = 60;
const STICK_PHASE_MS = 1500;
const DEADLINE_MS = 180000;
const START_MS = 120000;
const STALL_MS = 1000;
const NO_STICK_UNLOCK = 'Paired USB not found. Plug in the USB you paired with this wallet.';
const TSAN_SUPPRESSIONS = path.join(HERE, '..', '..', 'app', 'src', 'shell', 'tsan.supp');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A small seeded generator (mulberry32), so a failing order can be replayed.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const B58 = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';
const hex = (rng, n) => Array.from({ length: n }, () => Math.floor(rng() * 256).toString(16).padStart(2, '0')).join('');
// Base58 of 32 random bytes (no leading zero byte, so no leading "1").
function solAddress(rng) {
  let n = BigInt('0x' + (1 + Math.floor(rng() * 255)).toString(16).padStart(2, '0') + hex(rng, 31));
  let out = '';
  while (n > 0n) {
    out = B58[Number(n % 58n)] + out;
    n /= 58n;
  }
  return out;
}

function requests(seed) {
  const rng = random(seed);
  const names = Object.entries(MIX).flatMap(([name, n]) => Array(n).fill(name));
  for (let i = names.length - 1; i > 0; i--) {
    const j = Math.floor(rng() * (i + 1));
    [names[i], names[j]] = [names[j], names[i]];
  }
  return names.map((cmd, i) => {
    const id = i + 1;
    let args = {};
    if (cmd === 'get_balances') args = { network: rng() < 0.5 ? 'ethereum' : 'solana', account: 0 };
    if (cmd === 'prepare_send') {
      args = rng() < 0.5
        ? { network: 'ethereum', account: 0, to: '0x' + hex(rng, 20), amount: '0.001', token: null }
        : { network: 'solana', account: 0, to: solAddress(rng), amount: '0.01', token: null };
    }
    if (cmd === 'unlock') args = { password: PASSWORD };
    if (cmd === 'rename_account') args = { index: 0, name: `Load ${id}` };
    return { id, cmd, args };
  });
}

function units(raw, decimals) {
  const scale = 10n ** BigInt(decimals);
  const frac = (raw % scale).toString().padStart(decimals, '0').replace(/0+$/, '');
  return frac ? `${raw / scale}.${frac}` : `${raw / scale}`;
}

// What is wrong with `reply` as the answer to `request`, or null.
function problem(request, reply, funds) {
  const { cmd, args } = request;
  if (cmd === 'unlock') {
    // The status it answers may already show the session ended again, by a
    // lock or by the watcher seeing the stick go.
    return reply.error === NO_STICK_UNLOCK || reply.ok?.has_vault === true
      ? null : 'neither a status nor refused for the missing stick';
  }
  if (!('ok' in reply)) return 'failed';
  const { ok } = reply;
  if (cmd === 'get_balances') {
    const want = args.network === 'ethereum' ? ['ETH', funds.ethereum, OWNER] : ['SOL', funds.solana, SOL_OWNER];
    const got = [ok.assets[0].symbol, ok.assets[0].amount, ok.address];
    return JSON.stringify(got) === JSON.stringify(want) ? null : `balance of another account or chain (want ${want})`;
  }
  if (cmd === 'prepare_send') {
    return ok.review.to.toLowerCase() === args.to.toLowerCase() && ok.review.amount === args.amount
      ? null : 'a review of another request';
  }
  // Direct commands run one at a time, in order: the status is this rename's.
  if (cmd === 'rename_account') return ok.accounts[0].name === args.name ? null : 'status does not show this rename';
  if (cmd === 'get_networks') return ok.length === 11 ? null : 'not the eleven networks';
  if (cmd === 'cancel_send') return ok === null ? null : 'cancel_send answers null';
  return null;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(1, Math.ceil((sorted.length * p) / 100)) - 1];
}

function table(byCommand, title) {
  const rows = [title, `  ${'command'.padEnd(16)}${'runs'.padEnd(8)}${'count'.padStart(6)}${'p50 ms'.padStart(9)}` +
    `${'p95 ms'.padStart(9)}${'max ms'.padStart(9)}`];
  const names = Object.keys(byCommand).sort((a, b) => (DIRECT.has(b) - DIRECT.has(a)) || a.localeCompare(b));
  for (const cmd of names) {
    const v = byCommand[cmd];
    rows.push(`  ${cmd.padEnd(16)}${(DIRECT.has(cmd) ? 'direct' : 'worker').padEnd(8)}${String(v.length).padStart(6)}` +
      `${percentile(v, 50).toFixed(1).padStart(9)}${percentile(v, 95).toFixed(1).padStart(9)}` +
      `${Math.max(...v).toFixed(1).padStart(9)}`);
  }
  return rows.join('\n');
}

// A latency proxy of tests/peers in front of `target`.
async function latencyProxy(target) {
  const proc = spawn(process.execPath, [path.join(HERE, '..', 'peers', 'latency_proxy.mjs'), '--target', target,
    '--delay-ms', String(RPC_DELAY_MS), '--port', '0', '--exit-with-stdin'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`latency_proxy.mjs exited with ${code}`)));
  });
  return { proc, url: JSON.parse(line).url };
}

// Runs in the page: fires every request at once, then, once the burst's direct
// commands have answered, one direct probe at a time every 100 ms while
// worker replies are still owed. Everything is timed with performance.now().
const FIRE = `
  const [requests, probes, direct, quiet] = arguments;
  const directSet = new Set(direct);
  const load = window.__load = { results: [], probes: [], settled: 0, probing: true };
  const call = (request, into, index) => {
    const start = performance.now();
    return window.tollvane.invoke(request.cmd, request.args)
      .then((ok) => ({ ok }), (error) => ({ error }))
      .then((reply) => {
        if (into[index] !== undefined) load.twice = request.id;
        into[index] = { at: performance.now(), start, reply };
        if (into === load.results) load.settled += 1;
      });
  };
  const workers = requests.map((r, i) => [r, i]).filter(([r]) => !directSet.has(r.cmd));
  const directs = requests.map((r, i) => [r, i]).filter(([r]) => directSet.has(r.cmd));
  const all = requests.map((r, i) => call(r, load.results, i));
  Promise.all(directs.map(([, i]) => all[i])).then(async () => {
    for (let n = 0; n < quiet || workers.some(([, i]) => load.results[i] === undefined); n++) {
      await new Promise((r) => setTimeout(r, 100));
      const cmd = probes[n % probes.length];
      const args = cmd === 'rename_account' ? { index: 0, name: 'Probe ' + n } : {};
      await call({ id: 1000 + n, cmd, args }, load.probes, n);
      load.probes[n].request = { id: 1000 + n, cmd, args };
    }
    load.probing = false;
  });
  return requests.length;`;

describe('the bridge under load', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let node;
  let proxies = [];
  let driver;
  let session;
  let root;
  let stick;
  let tsanLog;

  const tsanReports = () => fs.readdirSync(root).filter((f) => f.startsWith('tsan'))
    .map((f) => fs.readFileSync(path.join(root, f), 'utf8')).join('\n');

  before(async () => {
    node = await startPeers();
    proxies = [await latencyProxy(node.url), await latencyProxy(node.solana_url)];
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-load-'));
    stick = path.join(root, 'stick');
    fs.mkdirSync(stick);
    tsanLog = path.join(root, 'tsan');
    // In a ThreadSanitizer build, the first report ends the program and lands
    // in a file of its own; in any other build the variable is ignored.
    const tsan = ['halt_on_error=1', 'exitcode=66', `log_path=${tsanLog}`];
    if (fs.existsSync(TSAN_SUPPRESSIONS)) tsan.push(`suppressions=${TSAN_SUPPRESSIONS}`);
    driver = await Driver.start();
    // A program that dies while starting (a race found at start-up) would leave
    // the driver waiting for it for minutes.
    const starting = driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: proxies[0].url,
      KEELBOX_RPC_SOLANA: proxies[1].url,
      TSAN_OPTIONS: [process.env.TSAN_OPTIONS, ...tsan].filter(Boolean).join(':'),
    }));
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the window did not start within ${START_MS / 1000} s\n${tsanReports()}`)), START_MS);
    });
    try {
      session = await Promise.race([starting, late]);
    } finally {
      clearTimeout(timer);
    }
    try {
      await waitFor(() => session.execute('return document.readyState === "complete" && !!window.tollvane'),
        { what: 'the page and its bridge', timeout: 60000 });
    } catch (error) {
      error.message += `\n${tsanReports()}`;
      throw error;
    }
    await session.execute(`
      window.__walletState = 0;
      window.tollvane.listen('wallet-state', () => { window.__walletState += 1; });`);
    const created = await session.invoke('create_wallet',
      { phrase: PHRASE, password: PASSWORD, mount: stick, recover: true });
    assert.equal(created.ok?.accounts?.[0]?.evm, OWNER, JSON.stringify(created));
    // The watcher's first round reports the stick of the new wallet.
    await waitFor(() => session.execute('return window.__walletState > 0'), { what: 'the first wallet-state event' });
  });

  after(async () => {
    await session?.quit().catch(() => {});
    driver?.stop();
    for (const p of proxies) p.proc.stdin.end();
    node?.proc.stdin.end();
    if (root) await removeTree(root);
  });

  it('answers 200 mixed invokes at once while the stick comes and goes', async () => {
    const funds = {
      ethereum: units(BigInt(await rpc(node.url, 'eth_getBalance', [OWNER, 'latest'])), 18),
      solana: units(BigInt((await rpc(node.solana_url, 'getBalance', [SOL_OWNER, { commitment: 'confirmed' }])).value), 9),
    };
    const reqs = QUIET ? [] : requests(SEED);
    const eventsBefore = await session.execute('return window.__walletState');
    const started = Date.now();
    await session.execute(FIRE, reqs, PROBES, [...DIRECT], QUIET ? QUIET_PROBES : 0);

    // The stick goes away and comes back, each phase longer than one watcher
    // period, until every reply is in and at least two cycles are done.
    let cycles = 0;
    let settled = false;
    const toggling = (async () => {
      while (!QUIET && (!settled || cycles < 2)) {
        await sleep(STICK_PHASE_MS / 3);
        fs.renameSync(stick, stick + '.away');
        await sleep(STICK_PHASE_MS);
        fs.renameSync(stick + '.away', stick);
        cycles += 1;
        await sleep(STICK_PHASE_MS);
      }
    })();
    try {
      await waitFor(() => session.execute(`return window.__load.settled === ${reqs.length} && !window.__load.probing`),
        { timeout: DEADLINE_MS, interval: 250, what: 'every reply (a deadlock or a lost reply)' });
    } catch (error) {
      const missing = await session.execute(
        'return window.__load.results.map((r, i) => r ? null : i + 1).filter((i) => i !== null).slice(0, 20)')
        .catch(() => 'the page no longer answers');
      error.message += `; seed ${SEED}; missing ids ${JSON.stringify(missing)}\n${tsanReports()}`;
      throw error;
    } finally {
      settled = true;
    }
    const seconds = (Date.now() - started) / 1000;
    await toggling;
    // The stick is back: the watcher reports it within a period or two.
    if (!QUIET) {
      await waitFor(() => session.execute(`return window.__walletState - ${eventsBefore} >= 2`),
        { timeout: 5000, what: 'wallet-state events for the stick going and coming back' }).catch(() => {});
    }
    const events = (await session.execute('return window.__walletState')) - eventsBefore;
    const load = await session.execute('return window.__load');

    assert.equal(load.twice, undefined, `request ${load.twice} settled twice`);
    const burst = {};
    const own = {};
    const probe = {};
    const add = (into, cmd, ms) => (into[cmd] ??= []).push(ms);
    let previousDirect = null;
    reqs.forEach((request, i) => {
      const { at, start, reply } = load.results[i];
      const wrong = problem(request, reply, funds);
      assert.equal(wrong, null, `seed ${SEED}: request ${JSON.stringify(request)}: ${wrong}: ${JSON.stringify(reply).slice(0, 400)}`);
      add(burst, request.cmd, at - start);
      if (DIRECT.has(request.cmd)) {
        add(own, request.cmd, at - Math.max(start, previousDirect ?? start));
        previousDirect = at;
      }
    });
    for (const { at, start, reply, request } of load.probes) {
      const wrong = problem(request, reply, funds);
      assert.equal(wrong, null, `probe ${JSON.stringify(request)}: ${wrong}: ${JSON.stringify(reply).slice(0, 400)}`);
      add(probe, request.cmd, at - start);
    }

    console.log(QUIET ? table(probe, 'bridge baseline: the same probes, workers idle') : [
      `bridge: seed ${SEED}, 200 invokes in ${seconds.toFixed(1)} s, ${cycles} stick cycles, ${events} wallet-state events`,
      table(burst, 'burst, from each invoke to its reply (direct commands queue behind the direct ones before them)'),
      table(own, "burst, direct commands' own time (from the previous direct reply)"),
      table(probe, 'direct commands invoked one at a time while the workers are busy'),
    ].join('\n'));
    if (process.env.TOLLVANE_LOAD_RESULT) {
      fs.writeFileSync(process.env.TOLLVANE_LOAD_RESULT,
        JSON.stringify({ seed: SEED, seconds, events, cycles, burst_ms: burst, own_ms: own, probe_ms: probe }));
    }

    // Races found while the program shuts down count too.
    await session.quit();
    session = null;
    await sleep(2000);
    assert.equal(tsanReports(), '', 'ThreadSanitizer reported a race');
    assert.ok(QUIET || events >= 2, `the stick went and came back, yet ${events} wallet-state events`);
    for (const [measure, byCommand] of [['own time', own], ['probe', probe]]) {
      for (const [cmd, values] of Object.entries(byCommand)) {
        assert.ok(Math.max(...values) < STALL_MS, `${cmd} (${measure}) took ${Math.max(...values).toFixed(0)} ms (seed ${SEED})`);
      }
    }
  });
});

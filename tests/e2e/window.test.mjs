// The real window under Xvfb, driven through WebKitWebDriver like a user's
// page would drive it. Needs TOLLVANE_BIN and TOLLVANE_CLI (paths to the built
// programs) and a DISPLAY (CTest runs this file under xvfb-run).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Driver, freePort, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const CLI = process.env.TOLLVANE_CLI;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ' +
  'abandon about';

function folders() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-'));
  const stick = path.join(root, 'stick');
  fs.mkdirSync(stick);
  return {
    root,
    stick,
    env: windowEnv(root, { KEELBOX_HOME: path.join(root, 'home'), KEELBOX_TEST_MOUNT: stick }),
  };
}

function cli(env, ...args) {
  const out = execFileSync(CLI, args, { env: { ...process.env, ...env }, cwd: os.tmpdir() });
  return JSON.parse(out.toString());
}

// A loopback server that counts every request it sees.
async function countingServer() {
  const server = http.createServer((req, res) => {
    server.hits += 1;
    res.end('x');
  });
  server.hits = 0;
  const port = await freePort();
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${port}` };
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

describe('the window', () => {
  let driver;
  let session;
  let dirs;

  before(async () => {
    dirs = folders();
    driver = await Driver.start();
    session = await driver.newSession(BIN, dirs.env);
    await waitFor(() => session.execute('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the page and its bridge' });
    // Count every wallet-state event from the start.
    await session.execute(`
      window.__walletState = 0;
      window.tollvane.listen('wallet-state', (message) => {
        if (message.event === 'wallet-state' && message.payload === null) window.__walletState += 1;
      });`);
  });

  after(async () => {
    await session?.quit().catch(() => {});
    driver?.stop();
    await removeTree(dirs.root);
  });

  it('opens at 920 × 800 titled "Tollvane" on its own origin', async () => {
    assert.equal(await session.title(), 'Tollvane');
    assert.equal(await session.url(), 'tollvane://app/index.html');
    const inner = await session.execute('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(inner, [920, 800]);
  });

  it('answers commands with the same JSON as tollvane-cli', async () => {
    for (const command of ['get_status', 'list_volumes']) {
      assert.deepEqual(await session.invoke(command), { ok: cli(dirs.env, command) }, command);
    }
    assert.deepEqual(await session.invoke('cancel_send'), { ok: null });
  });

  it('rejects bad calls with the bridge\'s own words', async () => {
    const bad = await session.invoke('generate_phrase', { words: -1 });
    assert.equal(bad.error, 'generate_phrase: argument "words" must be an unsigned 64-bit integer');
    assert.equal((await session.invoke('generate_phrase', { words: 15 })).error,
      'word count must be 12 or 24');
    assert.equal((await session.invoke('no_such_command')).error, 'unknown command "no_such_command"');
    // A request that is not an object, handed straight to the relay.
    const raw = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      document.addEventListener('tollvane-reply', (e) => {
        const reply = JSON.parse(e.detail);
        if (reply.id === 'raw') done(reply);
      });
      document.dispatchEvent(new CustomEvent('tollvane-request',
        { detail: JSON.stringify({ id: 'raw', request: 42 }) }));`);
    assert.deepEqual(raw, { id: 'raw', error: 'bridge: a request must be an object with "cmd" and "args"' });
  });

  it('takes calls from its own main frame only', async () => {
    // The channel to the backend is in a script world of its own: neither the
    // page's scripts nor a frame inside the page can post on it.
    const reach = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const channel = (w) => typeof (w.webkit && w.webkit.messageHandlers &&
        w.webkit.messageHandlers.tollvane);
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const inner = frame.contentWindow;
      let answered = false;
      inner.document.addEventListener('tollvane-reply', () => { answered = true; });
      inner.document.dispatchEvent(new inner.CustomEvent('tollvane-request',
        { detail: JSON.stringify({ id: 1, request: { cmd: 'get_status', args: {} } }) }));
      setTimeout(() => {
        const seen = { page: channel(window), frame: channel(inner),
          frameBridge: typeof inner.tollvane, answered };
        frame.remove();
        done(seen);
      }, 300);`);
    assert.deepEqual(reach, { page: 'undefined', frame: 'undefined', frameBridge: 'undefined', answered: false });
    assert.deepEqual(await session.invoke('cancel_send'), { ok: null });
  });

  it('serves its files with the security policy and a real 404', async () => {
    const res = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      Promise.all(['/index.html', '/app.js', '/nope.js'].map((p) => fetch(p).then(
        (r) => [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')],
        (e) => ['failed', String(e)])))
        .then(done);`);
    const csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
    assert.deepEqual(res[0], [200, 'text/html; charset=utf-8', csp]);
    assert.equal(res[1][0], 200);
    assert.match(res[1][1], /^text\/javascript/);
    assert.equal(res[2][0], 404);
  });

  it('keeps the page inside its policy', async () => {
    const { server, url } = await countingServer();
    try {
      const inline = await session.execute(`
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.head.appendChild(s);
        return window.__inlineRan === true;`);
      assert.equal(inline, false, 'an inline script ran');

      const fetched = await session.executeAsync(`
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(() => done('fetched'), () => done('refused'));`, url);
      assert.equal(fetched, 'refused');

      const remoteScript = await session.executeAsync(`
        const done = arguments[arguments.length - 1];
        const s = document.createElement('script');
        s.src = arguments[0] + '/x.js';
        s.onload = () => done('loaded');
        s.onerror = () => done('blocked');
        document.head.appendChild(s);`, url);
      assert.equal(remoteScript, 'blocked');

      const dataImage = await session.executeAsync(`
        const done = arguments[arguments.length - 1];
        const img = new Image();
        img.onload = () => done('loaded');
        img.onerror = () => done('error');
        img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';`);
      assert.equal(dataImage, 'loaded');

      await session.execute('window.location.href = arguments[0]', url + '/elsewhere');
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await session.url(), 'tollvane://app/index.html');
      assert.equal(server.hits, 0, 'the loopback server saw a request');
    } finally {
      server.close();
    }
  });

  it('keeps answering while a real Argon2id unlock runs', async () => {
    const created = await session.invoke('create_wallet',
      { phrase: PHRASE, password: 'correct horse', mount: dirs.stick, recover: false });
    assert.equal(created.ok?.has_vault, true, JSON.stringify(created));
    const order = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const order = [];
      const unlock = window.tollvane.invoke('unlock', { password: 'correct horse' })
        .then((s) => order.push(s.unlocked ? 'unlocked' : 'locked'));
      const status = window.tollvane.invoke('get_status', {}).then(() => order.push('status'));
      Promise.all([unlock, status]).then(() => done(order), (e) => done(['failed', String(e)]));`);
    assert.deepEqual(order, ['status', 'unlocked']);
  });

  it('delivers wallet-state when the stick is pulled and reads locked after', async () => {
    if (!(await session.invoke('get_status')).ok.unlocked) {
      await session.invoke('unlock', { password: 'correct horse' });
    }
    // The watcher saw the new wallet's stick arrive within a round of its creation.
    await waitFor(() => session.execute('return window.__walletState >= 1'),
      { timeout: 4000, what: 'the stick to be seen' });
    const before = await session.execute('return window.__walletState');
    fs.renameSync(dirs.stick, dirs.stick + '.pulled');
    const pulledAt = Date.now();
    await waitFor(() => session.execute('return window.__walletState > arguments[0]', before),
      { timeout: 3000, what: 'wallet-state after pulling the stick' });
    // One watcher period (1 s) plus a round and the delivery; a watcher that
    // stalled or slowed down would take several periods.
    assert.ok(Date.now() - pulledAt < 2000, `took ${Date.now() - pulledAt} ms`);
    const status = (await session.invoke('get_status')).ok;
    assert.equal(status.unlocked, false);
    assert.equal(status.usb_present, false);
    fs.renameSync(dirs.stick + '.pulled', dirs.stick);
  });

  it('locks and says why when an address in vault.json changes under the session', async () => {
    await waitFor(async () => (await session.invoke('get_status')).ok.usb_present,
      { timeout: 4000, what: 'the stick back' });
    assert.equal((await session.invoke('unlock', { password: 'correct horse' })).ok?.unlocked, true);
    await session.execute('return refresh()');
    assert.equal(await session.execute('return document.documentElement.dataset.lock'), 'unlocked');

    // Another program swaps account 0's Solana address; nothing here reads the
    // status meanwhile, so the window is the first to be told.
    const vaultPath = path.join(dirs.root, 'home', 'vault.json');
    const vault = JSON.parse(fs.readFileSync(vaultPath, 'utf8'));
    vault.accounts[0].sol = '11111111111111111111111111111111';
    fs.writeFileSync(`${vaultPath}.swap`, JSON.stringify(vault));
    fs.renameSync(`${vaultPath}.swap`, vaultPath);

    await waitFor(() => session.execute('return document.documentElement.dataset.lock === "locked"'),
      { timeout: 5000, what: 'the window to show the wallet locked' });
    const toast = await session.execute(`const t = document.getElementById('toast');
      return [t.textContent, t.classList.contains('is-err'), ui.status.addresses_verified]`);
    assert.deepEqual(toast, ['vault.json changed while the wallet was unlocked (account 0)', true, false]);
  });
});

describe('the inspector', () => {
  async function runFor(args, env, ms) {
    const child = spawn(BIN, args, { env: { ...process.env, ...env }, stdio: 'ignore' });
    await new Promise((r) => setTimeout(r, ms));
    return child;
  }

  // The control run shows the check can fail: with --automation the variable
  // is kept and WebKit does open the port.
  const cases = [
    { args: [], open: false, what: 'without --automation' },
    { args: ['--automation'], open: true, what: 'with --automation (control)' },
  ];
  for (const c of cases) {
    it(`inspector port ${c.open ? 'opens' : 'stays closed'} ${c.what}`, async () => {
      const dirs = folders();
      const [p1, p2] = [await freePort(), await freePort()];
      const env = {
        ...dirs.env,
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${p1}`,
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${p2}`,
      };
      const child = await runFor(c.args, env, 3000);
      try {
        assert.equal(child.exitCode, null, 'the program exited');
        // With both set, WebKit serves one of them; either open is a leak.
        const open = (await portOpen(p1)) || (await portOpen(p2));
        assert.equal(open, c.open, 'an inspector port');
      } finally {
        child.kill('SIGTERM');
        await removeTree(dirs.root);
      }
    });
  }
});

// "Lock after" in the real window: the choice is stored in settings.json and
// shown again after a reload; the idle lock counts only the keyboard and
// pointer input the window gets from the display, never the page's own calls.
// Each minute of the idle lock lasts a second here (KEELBOX_TEST_MINUTE_SECONDS).
// Needs TOLLVANE_BIN and a DISPLAY; the pointer part also needs xdotool.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Driver, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'correct horse';
const NO_BUS = 'unix:path=/nonexistent/tollvane-test-bus';

const settle = (ms) => new Promise((r) => setTimeout(r, ms));

function hasXdotool() {
  try {
    execFileSync('xdotool', ['version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

describe('Lock after', () => {
  let driver;
  let session;
  let root;
  let home;

  const js = (script, ...args) => session.execute(script, ...args);
  const lockState = () => js('return document.documentElement.dataset.lock');
  const chosen = () => js(`const s = document.getElementById('auto-lock');
    return [s.value, s.selectedOptions[0].textContent]`);
  const stored = () => {
    try {
      return JSON.parse(fs.readFileSync(path.join(home, 'settings.json'), 'utf8')).auto_lock_minutes;
    } catch {
      return undefined;
    }
  };

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-lock-'));
    home = path.join(root, 'home');
    const stick = path.join(root, 'stick');
    fs.mkdirSync(stick);
    driver = await Driver.start();
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: home,
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_TEST_MINUTE_SECONDS: '1',
      DBUS_SESSION_BUS_ADDRESS: NO_BUS,
      DBUS_SYSTEM_BUS_ADDRESS: NO_BUS,
    }));
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the page and its bridge' });
    const created = await session.invoke('create_wallet',
      { phrase: PHRASE, password: PASSWORD, mount: stick, recover: false });
    assert.equal(created.ok?.has_vault, true, JSON.stringify(created));
    await js('location.reload()');
    await waitFor(() => js(`return document.readyState === 'complete' && !!window.tollvane
      && !document.getElementById('wallet').hidden`), { what: 'the wallet screen' });
  });

  after(async () => {
    await session?.quit().catch(() => {});
    driver?.stop();
    if (root) await removeTree(root);
  });

  it('stores the choice and shows it again', async () => {
    await waitFor(async () => (await chosen())[0] === '15', { what: 'the default of 15 minutes' });
    assert.equal(stored(), undefined);
    await session.click('#auto-lock option[value="5"]');
    await waitFor(() => stored() === 5, { what: 'settings.json to hold 5' });
    // Marks the old page: until the reload replaces it, it still shows 5.
    await js('window.__beforeReload = true; location.reload()');
    await waitFor(() => js(`return !window.__beforeReload && document.readyState === 'complete'
      && !!window.tollvane`), { what: 'the reloaded page' });
    await waitFor(async () => (await chosen())[0] === '5', { what: 'the stored choice' });
    assert.deepEqual(await chosen(), ['5', '5 minutes']);
    assert.deepEqual((await session.invoke('get_settings')).ok, { auto_lock_minutes: 5, tokens: [] });
  });

  it('holds off while the pointer moves, then locks whatever the page calls', { skip: !hasXdotool() && 'xdotool is not installed' }, async () => {
    await session.click('#auto-lock option[value="1"]');
    await waitFor(() => stored() === 1, { what: 'settings.json to hold 1' });
    const [id] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tollvane$']).toString().trim().split('\n');
    // Real pointer motion over the window, through the X server, five times a second.
    const mover = spawn('sh', ['-c', `while :; do xdotool mousemove --window ${id} 200 300;
      sleep 0.1; xdotool mousemove --window ${id} 240 300; sleep 0.1; done`], { stdio: 'ignore' });
    try {
      assert.equal((await session.invoke('unlock', { password: PASSWORD })).ok?.unlocked, true);
      await js('return refresh()');
      await settle(4000);
      assert.equal(await lockState(), 'unlocked');
      assert.equal((await session.invoke('get_status')).ok.unlocked, true);
    } finally {
      mover.kill();
    }
    // The page keeps calling the backend; that is not the user.
    await js(`window.__busy = setInterval(() => window.tollvane.invoke('get_status'), 100)`);
    await waitFor(async () => (await lockState()) === 'locked', { timeout: 15000, what: 'the idle lock' });
    await js('clearInterval(window.__busy)');
    assert.equal((await session.invoke('get_status')).ok.unlocked, false);
  });
});

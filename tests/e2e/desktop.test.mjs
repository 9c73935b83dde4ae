// Readable errors and words that fit this desktop, in the real window: error
// toasts, hard-warning titles and a solid button's hover text reach 4.5:1 in
// both themes, errors carrying a
// node's words stay until dismissed and can be selected, a balance that could
// not be read says why, the stick step speaks of Linux mounts and marks the
// test folder, and test networks are marked.
// Needs TOLLVANE_BIN and a DISPLAY; no chain (the endpoints refuse).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Driver, endWindow, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ' +
  'abandon about';
const PASSWORD = 'correct horse';
const REFUSED = 'http://127.0.0.1:9/';

// WCAG contrast of two computed colours, "rgb(r, g, b)" or (from color-mix)
// "color(srgb r g b)" with channels from 0 to 1.
function contrast(a, b) {
  const lum = (css) => {
    const scale = css.startsWith('color(srgb') ? 1 : 255;
    const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / scale;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('readable errors and desktop words', () => {
  let driver;
  let session;
  let root;
  let stick;

  const js = (script, ...args) => session.execute(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0]).textContent', id);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  const settle = (ms) => new Promise((r) => setTimeout(r, ms));

  // Colours of an error toast and of a hard warning's title in the current theme.
  const dangerColours = () => js(`const t = document.getElementById('toast');
    const warn = document.createElement('div');
    warn.className = 'warn warn--hard';
    warn.innerHTML = '<p class="warn__title">Check the recipient.</p>';
    document.body.append(warn);
    const title = getComputedStyle(warn.querySelector('.warn__title')).color;
    const tinted = getComputedStyle(warn).backgroundColor;
    warn.remove();
    t.classList.add('is-err');
    const toast = [getComputedStyle(t).color, getComputedStyle(t).backgroundColor];
    t.classList.remove('is-err');
    // A solid button under the pointer or keyboard focus: its text on the accent fill.
    const button = document.createElement('button');
    document.body.append(button);
    button.style.color = 'var(--on-accent)';
    button.style.background = 'var(--accent)';
    const solid = [getComputedStyle(button).color, getComputedStyle(button).backgroundColor];
    button.remove();
    return { toast, warning: [title, tinted], solid };`);

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-desktop-'));
    stick = path.join(root, 'stick');
    fs.mkdirSync(stick);
    driver = await Driver.start();
    const env = windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
    });
    for (const id of ['ETHEREUM', 'SEPOLIA', 'SOLANA']) env[`KEELBOX_RPC_${id}`] = REFUSED;
    session = await driver.newSession(BIN, env);
    await session.watchPage();
  });

  after(() => endWindow({ session, driver, root }));

  it('speaks of Linux mounts and marks the test folder', async () => {
    await waitFor(() => js('return document.querySelectorAll("#volumes .volume").length === 1'),
      { what: 'the volume list' });
    assert.equal(await text('explain-mount'), '/media/<you>/YOUR-STICK');
    assert.equal(await js('return document.querySelector(".volume__tag").textContent'),
      'No key yet · Test folder, same disk as the wallet');
    await session.click('#volumes .volume');
    await waitFor(async () => (await text('explain-mount')) === stick, { what: 'the picked mount' });
    const hint = await text('paired-hint');
    assert.match(hint, /Copy it here, press “Import wallet file”/);
    assert.doesNotMatch(hint, /web app|browser|Export/);
  });

  it('keeps error colours readable in the night theme', async () => {
    const { toast, warning, solid } = await dangerColours();
    assert.ok(contrast(...toast) >= 4.5, `toast ${toast} ${contrast(...toast)}`);
    assert.ok(contrast(...warning) >= 4.5, `warning ${warning} ${contrast(...warning)}`);
    assert.ok(contrast(...solid) >= 4.5, `solid button ${solid} ${contrast(...solid)}`);
  });

  it('keeps a node\'s error until it is dismissed, and lets its text be selected', async () => {
    const created = await session.invoke('create_wallet',
      { phrase: PHRASE, password: PASSWORD, mount: stick, recover: true });
    assert.ok(created.ok, JSON.stringify(created));
    // The page learns of the new wallet as it would after the wizard.
    await js('return refresh().then(loadAssets)');
    await waitFor(() => shown('wallet'), { what: 'the wallet screen' });
    // The balance line says why it has no value rather than leaving a gap.
    await waitFor(async () => (await text('account-balance')) === '?', { timeout: 15000, what: 'the failed balance' });
    assert.match(await text('account-balance-why'), /^Could not load balances: eth_getBalance: network error \(/);
    assert.equal(await shown('account-balance-why'), true);
    await session.sendKeys('#token-addr', '0x' + '12'.repeat(20));
    await session.click('#add-token button[type=submit]');
    await waitFor(() => js('return document.getElementById("toast").classList.contains("is-on")'),
      { timeout: 15000, what: 'the error' });
    const message = await text('toast');
    assert.match(message, /^eth_getCode: network error \(/);
    await settle(6000); // past the 5.2 s a short error stays
    assert.deepEqual(await js(`const t = document.getElementById('toast');
      const style = getComputedStyle(t);
      return [t.classList.contains('is-on'), style.webkitUserSelect ?? style.userSelect, style.pointerEvents,
        document.getElementById('toast-close').hidden]`), [true, 'text', 'auto', false]);
    await session.click('#toast-close');
    assert.equal(await js('return document.getElementById("toast").classList.contains("is-on")'), false);
    assert.equal(await js('return document.getElementById("toast-close").hidden'), true);
  });

  it('lets a short error fade as before', async () => {
    await session.sendKeys('#unlock-pw', 'wrong password');
    await session.click('#unlock-form button[type=submit]');
    await waitFor(async () => (await text('toast')) === 'Wrong password', { timeout: 20000, what: 'the refusal' });
    assert.equal(await js('return document.getElementById("toast-close").hidden'), true);
    await waitFor(() => js('return !document.getElementById("toast").classList.contains("is-on")'),
      { timeout: 8000, what: 'the fade' });
  });

  it('marks test networks in the picker and the account head', async () => {
    assert.deepEqual(await js(`return Array.from(document.querySelectorAll('#network optgroup'))
      .map((g) => [g.label, Array.from(g.children).map((o) => o.value)])`),
    [['Test networks', ['sepolia', 'base-sepolia', 'solana-devnet']]]);
    const pick = (id) => js(`const select = document.getElementById('network');
      select.value = arguments[0]; select.dispatchEvent(new Event('change'));`, id);
    await pick('sepolia');
    assert.equal(await shown('account-testnet'), true);
    assert.equal(await text('account-testnet'), 'Test network');
    await pick('ethereum');
    assert.equal(await shown('account-testnet'), false);
  });

  it('keeps error colours readable in the paper theme', async () => {
    await js('document.getElementById("unlock-pw").value = ""');
    await session.sendKeys('#unlock-pw', PASSWORD);
    await session.click('#unlock-form button[type=submit]');
    await waitFor(() => js('return document.documentElement.dataset.lock === "unlocked"'),
      { timeout: 20000, what: 'the unlock' });
    await settle(700); // the colours cross-fade
    const { toast, warning, solid } = await dangerColours();
    assert.ok(contrast(...toast) >= 4.5, `toast ${toast} ${contrast(...toast)}`);
    assert.ok(contrast(...warning) >= 4.5, `warning ${warning} ${contrast(...warning)}`);
    assert.ok(contrast(...solid) >= 4.5, `solid button ${solid} ${contrast(...solid)}`);
  });
});

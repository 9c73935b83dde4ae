// Every screen of the real window audited with axe-core: the wizard (no
// drive, a paired drive, the phrase, the word check, the password, recovery),
// the locked wallet's tabs, "All networks" and the picker, a refusing test
// network, error toasts, the unlocked wallet's tabs, the review sheet of a
// real prepare_send before and after signing, a burn's hard warning and the
// stick pulled. The theme is the lock state, so each screen is audited in its
// own theme and again with the other one set on html[data-lock]. A violation
// of impact "serious" or "critical" fails the screen it was found on. Needs
// TOLLVANE_BIN, TOLLVANE_CLI, a DISPLAY and the test peers' npm packages
// (tests/peers, axe-core among them).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { OWNER, PEERS_INSTALLED, startPeers } from './peers.mjs';
import { Driver, endWindow, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const CLI = process.env.TOLLVANE_CLI;
const AXE = path.join(PEERS_INSTALLED, 'axe-core', 'axe.min.js');
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ' +
  'abandon about';
const PASSWORD = 'correct horse';
const RECIPIENT = '0x1111111111111111111111111111111111111111';
const DEAD = '0x000000000000000000000000000000000000dEaD';
const REFUSED = 'http://127.0.0.1:9/';
// Every network but the two with a development node refuses at once, so "All
// networks" shows its inline errors without waiting on timeouts.
const REFUSING = ['base', 'arbitrum', 'optimism', 'polygon', 'bsc', 'avalanche', 'sepolia',
  'base-sepolia', 'solana-devnet'];
// The theme is the lock state: html[data-lock].
const THEMES = [['night', 'locked'], ['paper', 'unlocked']];
const FAILING = new Set(['serious', 'critical']);

describe('accessibility of every screen', {
  skip: (!fs.existsSync(AXE) && 'test peers not installed') || (!CLI && 'TOLLVANE_CLI not set'),
}, () => {
  let peers;
  let driver;
  let session;
  let root;
  let stick;

  const js = (script, ...args) => session.execute(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0]).textContent', id);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  const lock = () => js('return document.documentElement.dataset.lock');
  const toastOn = () => js('return document.getElementById("toast").classList.contains("is-on")');
  const retype = async (css, value) => {
    await session.clear(css);
    await session.sendKeys(css, value);
  };
  const pickNetwork = (id) => js(`const select = document.getElementById('network');
    select.value = arguments[0]; select.dispatchEvent(new Event('change'));`, id);
  const tab = async (name) => {
    await session.click(`[data-tab=${name}]`);
    await waitFor(() => js('return document.querySelector(`[data-tab="${arguments[0]}"]`).getAttribute("aria-selected") === "true"', name),
      { what: `the ${name} tab` });
  };

  // Waits until no finite animation or transition runs (entrances, the
  // theme's cross-fade and the transitions it sets off in turn), so colours
  // are read at rest; the endless ones (a breathing LED) are left running.
  const rest = async () => assert.ok(await session.executeAsync(`const done = arguments[arguments.length - 1];
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const deadline = Date.now() + 10000;
    (async () => {
      for (;;) {
        await frame();
        await frame();
        const running = document.getAnimations().filter((a) => a.playState === 'running'
          && a.effect && a.effect.getTiming().iterations !== Infinity);
        if (running.length === 0) return true;
        if (Date.now() > deadline) return false;
        await Promise.all(running.map((a) => a.finished.catch(() => {})));
      }
    })().then(done);`), 'the page kept animating');

  // The serious and critical violations axe finds on the page as it stands.
  async function violations() {
    if (!await js('return typeof window.axe === "object"')) {
      await js(fs.readFileSync(AXE, 'utf8'));
      // The page's pseudo-elements never sit behind text at rest (a button's
      // fill is clipped away until hover; the rest are underlines, dots and
      // glyphs), yet they make axe give up on the contrast of every button.
      // Options given to a check replace its defaults, hence the copy.
      await js(`const options = { ...axe._audit.checks['color-contrast'].options, ignorePseudo: true };
        axe.configure({ checks: [{ id: 'color-contrast', options }] });`);
    }
    const result = await session.executeAsync(`const done = arguments[arguments.length - 1];
      axe.run(document, { resultTypes: ['violations'] }).then(
        (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
          nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })) }))),
        (e) => done({ error: String(e) }));`);
    assert.ok(Array.isArray(result), `axe failed: ${result.error}`);
    return result.filter((v) => FAILING.has(v.impact));
  }

  // Audits the screen in both themes, its own first, then puts its own back.
  async function audit(screen) {
    const own = await lock();
    const found = [];
    // The pointer rests where a click left it; a hovered button is not the screen at rest.
    await session.pointTo(0, 0);
    for (const [theme, value] of own === THEMES[0][1] ? THEMES : [...THEMES].reverse()) {
      await js('document.documentElement.dataset.lock = arguments[0]', value);
      await rest();
      for (const v of await violations()) {
        found.push(`${screen}, ${theme}: ${v.id} (${v.impact}) ${v.help}\n` +
          v.nodes.map((n) => `    ${n.target}\n      ${n.summary.replaceAll('\n', '\n      ')}`).join('\n'));
      }
    }
    await js('document.documentElement.dataset.lock = arguments[0]', own);
    assert.equal(found.length, 0, `\n${found.join('\n')}`);
  }

  // An audit of a screen whose point is the toast on it: the toast must still
  // show when the audit ends, or the audit read the screen without it.
  async function auditWithToast(screen) {
    await waitFor(toastOn, { what: 'the toast' });
    await audit(screen);
    assert.equal(await toastOn(), true, `${screen}: the toast faded during the audit`);
  }

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-a11y-'));
    stick = path.join(root, 'STICK');
    fs.mkdirSync(stick);
    [peers, driver] = await Promise.all([startPeers(), Driver.start()]);
    // Another wallet pairs the stick first, so the wizard's stick step shows
    // its note on paired sticks. Secrets go to the program's standard input.
    const request = { id: 1, cmd: 'create_wallet', args: { phrase: PHRASE, password: PASSWORD, mount: stick, recover: true } };
    const reply = execFileSync(CLI, [], {
      input: `${JSON.stringify(request)}\n`,
      env: { ...process.env, KEELBOX_HOME: path.join(root, 'home-other'), KEELBOX_TEST_MOUNT: stick },
      cwd: os.tmpdir(),
    });
    assert.ok(JSON.parse(reply.toString()).ok, 'the other wallet');
    // Out of its place until the wizard has shown an empty drive list.
    fs.renameSync(stick, `${stick}-out`);

    const env = windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: peers.url,
      KEELBOX_RPC_SOLANA: peers.solana_url,
    });
    for (const id of REFUSING) env[`KEELBOX_RPC_${id.toUpperCase().replace('-', '_')}`] = REFUSED;
    session = await driver.newSession(BIN, env);
    await session.watchPage();
    await waitFor(() => shown('setup'), { what: 'the wizard' });
  });

  after(() => endWindow({ session, driver, peers, root }));

  // Each case moves to its screen and ends with the audit, so a screen that
  // fails leaves the next one reachable.
  describe('the wizard', () => {
    it('stick step without a drive', async () => {
      await waitFor(() => js('return document.querySelector("#volumes .volumes__empty") !== null'),
        { what: 'the empty drive list' });
      await audit('stick step without a drive');
    });

    it('stick step with a paired drive picked', async () => {
      fs.renameSync(`${stick}-out`, stick);
      await session.click('#refresh-volumes');
      await waitFor(() => js('return document.querySelectorAll("#volumes .volume").length === 1'),
        { what: 'the drive' });
      await session.click('#volumes .volume');
      await waitFor(() => shown('paired-note'), { what: 'the paired note' });
      await audit('stick step, paired drive');
    });

    it('phrase to write down', async () => {
      await session.click('#to-2');
      await waitFor(() => js('return document.querySelectorAll("#phrase li").length === 12'), { what: 'the phrase' });
      await session.click('#wrote-it');
      await audit('phrase');
    });

    it('word check with wrong words, its error toast up', async () => {
      await session.click('#to-check');
      await waitFor(() => js('return !document.querySelector("[data-phase=check]").hidden'), { what: 'the check' });
      await session.sendKeys('#cw1', 'wrongword');
      await session.sendKeys('#cw2', 'wrongword');
      await session.click('#to-3');
      await auditWithToast('word check');
    });

    it('password step', async () => {
      const [a, b] = await js(`const words = ui.setup.phrase.split(' ');
        return ui.setup.confirm.map((i) => words[i]);`);
      await retype('#cw1', a);
      await retype('#cw2', b);
      await session.click('#to-3');
      await waitFor(() => js('return ui.setup.step === 3'), { what: 'the password step' });
      await session.sendKeys('#pw1', 'short');
      await audit('password');
    });

    it('recovery phrase', async () => {
      await session.click('[data-pane="3"] [data-back="2"]');
      await session.click('#tab-recover');
      await waitFor(() => shown('recover-phrase'), { what: 'the recovery field' });
      await session.sendKeys('#recover-input', PHRASE);
      await audit('recovery phrase');
    });
  });

  describe('the locked wallet', () => {
    it('unlock form over the Assets tab, the auto-lock setting in the rail', async () => {
      await session.click('#to-3-recover');
      await waitFor(() => js('return ui.setup.step === 3'), { what: 'the password step' });
      await retype('#pw1', PASSWORD);
      await session.sendKeys('#pw2', PASSWORD);
      await session.click('#create-btn');
      await waitFor(() => shown('wallet'), { timeout: 20000, what: 'the wallet' });
      assert.equal(await js('return ui.status.accounts[0].evm'), OWNER);
      await waitFor(async () => (await text('account-balance')) === '1.284019 ETH',
        { timeout: 15000, what: 'the balance' });
      assert.equal(await shown('unlock-form'), true);
      await audit('locked, Assets');
    });

    for (const name of ['send', 'receive', 'activity']) {
      it(`${name} tab`, async () => {
        await tab(name);
        if (name === 'activity') await waitFor(() => shown('activity-empty'), { what: 'the empty list' });
        await audit(`locked, ${name}`);
      });
    }

    it('"All networks" and the picker with its funds markers', async () => {
      await tab('assets');
      await pickNetwork('all');
      await waitFor(async () => (await text('account-balance')) === 'Funds on 2 networks',
        { timeout: 20000, what: 'every network' });
      assert.equal(await js('return document.querySelectorAll("#network option[data-funds=true]").length'), 2);
      await audit('All networks');
    });

    it('"All networks" asking for one network to send', async () => {
      await tab('send');
      assert.equal(await shown('pick-network'), true);
      await audit('All networks, send tab');
    });

    it('a test network that refuses: the balance\'s reason, a node\'s error kept up', async () => {
      await tab('assets');
      await pickNetwork('sepolia');
      await waitFor(() => shown('account-balance-why'), { timeout: 15000, what: 'the reason' });
      assert.equal(await shown('account-testnet'), true);
      await session.sendKeys('#token-addr', RECIPIENT);
      await session.click('#add-token button[type=submit]');
      await waitFor(() => shown('toast-close'), { timeout: 15000, what: 'the kept error' });
      await auditWithToast('refusing test network');
    });

    it('a wrong password, its error toast up', async () => {
      await session.click('#toast-close');
      await pickNetwork('ethereum');
      await waitFor(async () => (await text('account-balance')) === '1.284019 ETH', { timeout: 15000, what: 'the balance' });
      await retype('#unlock-pw', 'wrong password');
      await session.click('#unlock-form button[type=submit]');
      await waitFor(async () => (await text('toast')) === 'Wrong password', { timeout: 20000, what: 'the refusal' });
      await auditWithToast('wrong password');
    });
  });

  describe('the unlocked wallet', () => {
    it('Assets tab', async () => {
      await retype('#unlock-pw', PASSWORD);
      await session.click('#unlock-form button[type=submit]');
      await waitFor(async () => (await lock()) === 'unlocked', { timeout: 20000, what: 'the unlock' });
      await waitFor(async () => (await text('account-balance')) === '1.284019 ETH', { timeout: 15000, what: 'the balance' });
      await audit('unlocked, Assets');
    });

    it('send form with too large an amount', async () => {
      await tab('send');
      await waitFor(() => shown('send-form'), { what: 'the send form' });
      await session.sendKeys('#send-to', RECIPIENT);
      await session.sendKeys('#send-amount', '5');
      assert.equal(await js('return document.getElementById("amount-hint").classList.contains("is-err")'), true);
      await audit('send form, amount too large');
    });

    it('review sheet', async () => {
      await retype('#send-amount', '0.01');
      await session.click('#review-btn');
      await waitFor(() => shown('sheet'), { timeout: 15000, what: 'the review' });
      await audit('review');
    });

    it('review sheet after signing', async () => {
      await session.click('#confirm-btn');
      await waitFor(() => shown('after-send'), { timeout: 20000, what: 'the outcome' });
      await audit('review, sent');
    });

    for (const name of ['receive', 'activity']) {
      it(`${name} tab`, async () => {
        if (await shown('sheet')) await session.click('#cancel-btn');
        await tab(name);
        if (name === 'activity') {
          await waitFor(() => js('return document.querySelectorAll("#activity .activity__row[data-hash]").length === 1'),
            { timeout: 15000, what: 'the transfer' });
        }
        await audit(`unlocked, ${name}`);
      });
    }

    it('review of a burn', async () => {
      await tab('send');
      await retype('#send-to', DEAD);
      await retype('#send-amount', '0.01');
      await session.click('#review-btn');
      await waitFor(() => shown('sheet'), { timeout: 15000, what: 'the review' });
      assert.equal(await js('return document.querySelectorAll(".warn--hard").length'), 1);
      await session.click('#ack-box');
      assert.equal(await js('return document.getElementById("confirm-btn").disabled'), false);
      await audit('review of a burn');
    });

    it('stick pulled with the review open', async () => {
      fs.renameSync(stick, `${stick}-out`);
      try {
        await waitFor(async () => (await text('toast')) === 'Stick removed. Signing locked.',
          { timeout: 5000, what: 'the stick out' });
        assert.equal(await shown('sheet'), false);
        await auditWithToast('stick removed');
      } finally {
        fs.renameSync(`${stick}-out`, stick);
      }
    });
  });
});

// The review sheet while a send is being signed, in the real window. The node
// is reached through tests/peers/latency_proxy.mjs, which holds the broadcast,
// so confirming takes seconds while the review is prepared at full speed. In that
// time neither Escape, a click on the backdrop, Cancel nor pulling the stick
// may hide the sheet, and the hash of the sent transfer stays in view until
// the user closes it. Needs TOLLVANE_BIN, a DISPLAY and the test peers' npm
// packages (tests/peers).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { OWNER, PEERS_INSTALLED, rpc, startPeers, startProxy } from './peers.mjs';
import { Driver, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'correct horse';
const RECIPIENT = '0x1111111111111111111111111111111111111111';
// The broadcast waits this long at the proxy, and signing with it.
const DELAY_MS = 4000;
const ESCAPE = '\uE00C';

const settle = (ms) => new Promise((r) => setTimeout(r, ms));

describe('the review sheet while signing', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let peers;
  let proxy;
  let driver;
  let session;
  let root;
  let stick;

  const js = (script, ...args) => session.execute(script, ...args);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  const lastToast = () => js(`const t = document.getElementById('toast');
    return [t.textContent, t.classList.contains('is-err')]`);
  // What the user sees of the sheet.
  const sheet = () => js(`const $ = (id) => document.getElementById(id);
    return { shown: !$('sheet').hidden, label: $('confirm-btn').querySelector('.btn__text').textContent,
      confirm: $('confirm-btn').hidden ? 'hidden' : $('confirm-btn').disabled ? 'disabled' : 'enabled',
      cancel: [$('cancel-btn').textContent, $('cancel-btn').disabled ? 'disabled' : 'enabled'],
      sent: $('sent').hidden ? null : $('sent').textContent }`);
  // Sign and send was pressed and has not come back yet.
  const confirming = () => js(`const confirm = document.getElementById('confirm-btn');
    return !confirm.hidden && confirm.disabled && document.getElementById('sent').hidden`);

  async function review(amount) {
    await session.sendKeys('#send-to', RECIPIENT);
    await session.sendKeys('#send-amount', amount);
    await session.click('#review-btn');
    await waitFor(() => shown('sheet'), { timeout: 60000, what: 'the review' });
    assert.deepEqual(await sheet(), {
      shown: true, label: 'Sign and send', confirm: 'enabled', cancel: ['Cancel', 'enabled'], sent: null,
    });
  }

  // The "Sent · <hash>" line once the send is out, checked against the node.
  async function sentHash() {
    await waitFor(async () => (await sheet()).sent !== null, { timeout: 30000, what: 'the sent line' });
    const { sent } = await sheet();
    const [, hash] = sent.match(/^Sent · (0x[0-9a-f]{64})$/) ?? [];
    assert.ok(hash, sent);
    const receipt = await rpc(peers.url, 'eth_getTransactionReceipt', [hash]);
    assert.equal(receipt?.status, '0x1');
    assert.equal(receipt.to, RECIPIENT);
    return hash;
  }

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-sheet-'));
    stick = path.join(root, 'STICK');
    fs.mkdirSync(stick);
    [peers, driver] = await Promise.all([startPeers('--markup', OWNER), Driver.start()]);
    proxy = await startProxy(peers.url, DELAY_MS, 'eth_sendRawTransaction');
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: proxy.url,
    }));
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the page' });
    const created = await session.invoke('create_wallet', { phrase: PHRASE, password: PASSWORD, mount: stick, recover: true });
    assert.equal(created.ok?.has_vault, true, JSON.stringify(created));
    assert.equal((await session.invoke('unlock', { password: PASSWORD })).ok?.unlocked, true);
    // The page as it opens on that wallet, unlocked.
    await js('location.reload()');
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the reloaded page' });
    await js(`window.__errors = [];
      window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__errors.push('rejection: ' + String(e.reason)));`);
    await waitFor(() => js('return document.documentElement.dataset.lock === "unlocked"'),
      { what: 'the unlocked wallet' });
    await session.click('[data-tab=send]');
    await waitFor(() => shown('send-form'), { what: 'the send form' });
    await waitFor(() => js('return document.getElementById("send-asset").options.length > 0'),
      { timeout: 60000, what: 'the assets to send' });
  });

  after(async () => {
    const errors = session ? await js('return window.__errors').catch((e) => [String(e)]) : [];
    await session?.quit().catch(() => {});
    driver?.stop();
    proxy?.proc.stdin.end();
    peers?.proc.stdin.end();
    if (root) await removeTree(root);
    assert.deepEqual(errors, []);
  });

  it('cannot be dismissed while signing, then shows the hash until closed', async () => {
    await review('0.01');
    await session.click('#confirm-btn');
    await waitFor(confirming, { what: 'the confirmation under way' });
    assert.equal(await js('return document.elementFromPoint(8, 8).id'), 'sheet', 'the backdrop');

    for (const [what, act] of [
      ['Escape', () => session.pressKey(ESCAPE)],
      ['a click on the backdrop', () => session.clickAt(8, 8)],
      ['a click on Cancel', () => session.click('#cancel-btn')],
    ]) {
      await act();
      assert.deepEqual(await sheet(), {
        shown: true, label: 'Signing…', confirm: 'disabled', cancel: ['Cancel', 'disabled'], sent: null,
      }, what);
    }

    const hash = await sentHash();
    const done = { shown: true, label: 'Sign and send', confirm: 'hidden', cancel: ['Done', 'enabled'], sent: `Sent · ${hash}` };
    assert.deepEqual(await sheet(), done);
    // Past the balance reload the outcome is still there; only Done closes it.
    await settle(5000);
    assert.deepEqual(await sheet(), done);
    await session.click('#cancel-btn');
    assert.equal((await sheet()).shown, false);
  });

  it('keeps a send that is being signed in view when the stick is pulled', async () => {
    await review('0.02');
    await session.click('#confirm-btn');
    await waitFor(confirming, { what: 'the confirmation under way' });
    await settle(300); // the backend has checked the stick by now

    fs.renameSync(stick, `${stick}-out`);
    try {
      await waitFor(() => js('return document.documentElement.dataset.lock === "locked"'),
        { timeout: 5000, what: 'the lock' });
      assert.deepEqual(await lastToast(), ['Stick removed. Signing locked.', true]);
      assert.deepEqual(await sheet(), {
        shown: true, label: 'Signing…', confirm: 'disabled', cancel: ['Cancel', 'disabled'], sent: null,
      });

      const hash = await sentHash();
      assert.deepEqual(await sheet(), {
        shown: true, label: 'Sign and send', confirm: 'hidden', cancel: ['Done', 'enabled'], sent: `Sent · ${hash}`,
      });
      await session.pressKey(ESCAPE);
      assert.equal((await sheet()).shown, false);
    } finally {
      fs.renameSync(`${stick}-out`, stick);
    }
  });
});

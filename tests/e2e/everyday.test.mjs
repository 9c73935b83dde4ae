// Everyday use of the window against a real EVM node: the wizard and the
// wallet by keyboard (arrow keys in groups and tab lists, Enter on the word
// check and password steps, focus kept after picking a drive, Show/Hide on
// passwords), slow steps that say what they do with their inputs held, the
// review sheet keeping focus and asking before a ticked review is dropped,
// copying that only claims success when the clipboard took the address,
// renaming an account, removing a custom token, and long amounts at 920 px.
// Needs TOLLVANE_BIN, a DISPLAY and the test peers' npm packages (tests/peers).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { PEERS_INSTALLED, rpc, startPeers } from './peers.mjs';
import { Driver, endWindow, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const PASSWORD = 'correct horse';
const DEAD = '0x000000000000000000000000000000000000dEaD';
const SOLANA_LENGTH = 'HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk';
const KEY = { enter: '\uE007', tab: '\uE004', shift: '\uE008', left: '\uE012', right: '\uE014' };
// 2^100 + 1 wei: an amount with 13 whole and 18 fraction digits.
const HUGE_WEI = (2n ** 100n + 1n);

describe('everyday use by keyboard and mouse', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let peers;
  let driver;
  let root;
  let stick;
  let session;

  const js = (script, ...args) => session.execute(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0]).textContent', id);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  const focused = () => js('const a = document.activeElement; return a ? (a.id || a.dataset.mount || a.dataset.tab || a.dataset.words || a.className) : null');
  const toastIs = (message) => waitFor(async () => (await text('toast')) === message,
    { timeout: 15000, what: `the toast "${message}"` });
  const settle = (ms) => new Promise((r) => setTimeout(r, ms));
  // Every state `button` passes through while a request runs: its text and
  // whether each of `controls` is disabled, as the page painted them.
  const watch = (button, controls) => js(`window.__seen = [];
    const button = document.querySelector(arguments[0]);
    const controls = arguments[1].map((css) => document.querySelector(css));
    const note = () => window.__seen.push([button.textContent, ...controls.map((c) => c.disabled)]);
    new MutationObserver(note).observe(button, { attributes: true, childList: true, subtree: true, characterData: true });`,
  button, controls);
  const seen = () => js('return window.__seen');
  const evm = () => js('return ui.status.accounts[0].evm');

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-everyday-'));
    stick = path.join(root, 'STICK');
    fs.mkdirSync(stick);
    [peers, driver] = await Promise.all([startPeers(), Driver.start()]);
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: peers.url,
      KEELBOX_RPC_SOLANA: peers.solana_url,
    }));
    await session.watchPage();
  });

  after(() => endWindow({ session, driver, peers, root }));

  it('walks the wizard by keyboard', async () => {
    await waitFor(() => js('return document.querySelectorAll("#volumes .volume").length === 1'),
      { what: 'the volume list' });
    // Picking a drive renders the list anew; the focus stays on the drive.
    await session.click('#volumes .volume');
    await waitFor(async () => (await focused()) === stick, { what: 'the focus on the picked drive' });
    assert.equal(await js('return document.activeElement.getAttribute("aria-checked")'), 'true');

    await js('document.getElementById("tab-create").focus()');
    await session.pressKey(KEY.right);
    assert.equal(await focused(), 'tab-recover');
    assert.equal(await js('return document.getElementById("tab-recover").getAttribute("aria-selected")'), 'true');
    assert.equal(await shown('recover-phrase'), true);
    await session.pressKey(KEY.left);
    assert.equal(await focused(), 'tab-create');
    // Only the chosen tab is in the Tab order.
    assert.deepEqual(await js('return ["tab-create", "tab-recover"].map((id) => document.getElementById(id).tabIndex)'), [0, -1]);

    await session.click('#to-2');
    await waitFor(() => js('return document.querySelectorAll("#phrase li").length === 12'), { what: '12 words' });
    await js('document.querySelector("[data-words=\'12\']").focus()');
    await session.pressKey(KEY.right);
    assert.equal(await focused(), '24');
    await waitFor(() => js('return document.querySelectorAll("#phrase li").length === 24'), { what: '24 words' });
    await session.pressKey(KEY.left);
    await waitFor(() => js('return document.querySelectorAll("#phrase li").length === 12'), { what: '12 words again' });

    await session.click('#wrote-it');
    await session.click('#to-check');
    const [first, second] = await js(`const words = ui.setup.phrase.split(' ');
      return ui.setup.confirm.map((i) => words[i])`);
    await session.sendKeys('#cw1', first);
    await session.sendKeys('#cw2', second + KEY.enter);
    await waitFor(async () => (await focused()) === 'pw1', { what: 'the password step' });

    await session.sendKeys('#pw1', PASSWORD);
    await session.click('.pane[data-pane="3"] .field:first-child .pw__toggle');
    assert.deepEqual(await js('return [document.getElementById("pw1").type, document.querySelector("[aria-controls=pw1]").textContent]'),
      ['text', 'Hide']);
    await session.click('.pane[data-pane="3"] .field:first-child .pw__toggle');
    assert.equal(await js('return document.getElementById("pw1").type'), 'password');
    await session.sendKeys('#pw2', PASSWORD);
    await watch('#create-btn', ['#pw1', '#pw2', '.pane[data-pane="3"] [data-back]', '#tab-create', '#tab-recover']);
    await session.pressKey(KEY.enter);
    await waitFor(() => shown('wallet'), { timeout: 30000, what: 'the wallet' });
    assert.ok((await seen()).some((s) => JSON.stringify(s) === JSON.stringify(['Creating wallet…', true, true, true, true, true])),
      JSON.stringify(await seen()));
    assert.deepEqual(await js('return ["pw1", "pw2"].map((id) => [document.getElementById(id).type, document.getElementById(id).value])'),
      [['password', ''], ['password', '']]);
    // No caret left in the hidden wizard: its blink would repaint the idle window.
    assert.deepEqual(await js('return [document.getSelection().rangeCount, document.activeElement === document.body]'),
      [0, true]);
  });

  it('says "Unlocking…" and holds the password field while it unlocks', async () => {
    // A new wallet starts locked.
    assert.equal(await js('return document.documentElement.dataset.lock'), 'locked');
    await waitFor(() => shown('unlock-form'), { what: 'the unlock form' });
    await session.sendKeys('#unlock-pw', PASSWORD);
    await watch('#unlock-form button[type=submit]', ['#unlock-pw', '#unlock-form .pw__toggle']);
    await session.click('#unlock-form button[type=submit]');
    await waitFor(() => js('return document.documentElement.dataset.lock === "unlocked"'), { timeout: 20000, what: 'the unlock' });
    assert.ok((await seen()).some((s) => JSON.stringify(s) === JSON.stringify(['Unlocking…', true, true])),
      JSON.stringify(await seen()));
    assert.equal(await js('return document.querySelector("#unlock-form button[type=submit]").textContent'), 'Unlock signing');
  });

  it('moves through the wallet tabs with arrow keys', async () => {
    await js('document.querySelector("[data-tab=assets]").focus()');
    await session.pressKey(KEY.right);
    assert.equal(await focused(), 'send');
    assert.equal(await js('return document.querySelector("[data-view=send]").hidden'), false);
    await session.pressKey(KEY.left);
    assert.equal(await focused(), 'assets');
    assert.equal(await js('return document.querySelector("[data-view=assets]").hidden'), false);
  });

  it('keeps focus in the review sheet and asks before dropping a ticked review', async () => {
    await rpc(peers.url, 'hardhat_setBalance', [await evm(), '0xde0b6b3a7640000']); // 1 ETH
    await js('loadAssets()');
    await waitFor(async () => (await text('account-balance')) === '1 ETH', { timeout: 15000, what: 'the balance' });
    await session.click('[data-tab=send]');
    await session.sendKeys('#send-to', DEAD);
    await session.sendKeys('#send-amount', '0.1');
    await watch('#review-btn', ['#send-to', '#send-amount', '#send-asset', '#amount-max']);
    await session.click('#review-btn');
    await waitFor(() => shown('sheet'), { timeout: 20000, what: 'the review' });
    assert.ok((await seen()).some((s) => JSON.stringify(s) === JSON.stringify(['Preparing review…', true, true, true, true])),
      JSON.stringify(await seen()));
    assert.equal(await shown('ack'), true); // a burn address
    assert.equal(await focused(), 'ack-box');

    const inSheet = () => js('return document.querySelector(".sheet__panel").contains(document.activeElement)');
    for (let i = 0; i < 6; i += 1) {
      await session.pressKey(KEY.tab);
      assert.equal(await inSheet(), true, `Tab ${i + 1} left the sheet`);
    }
    await js('document.getElementById("ack-box").focus()');
    await session.chord(KEY.shift, KEY.tab);
    assert.equal(await focused(), 'cancel-btn'); // round to the last control

    // Unticked, a click beside the sheet closes it and the focus goes back to Review.
    await session.clickAt(8, 8);
    await waitFor(async () => !(await shown('sheet')), { what: 'the sheet to close' });
    assert.equal(await focused(), 'review-btn');

    await session.click('#review-btn');
    await waitFor(() => shown('sheet'), { timeout: 20000, what: 'the review again' });
    await session.click('#ack-box');
    await session.clickAt(8, 8);
    assert.equal(await shown('sheet'), true);
    assert.equal(await shown('discard-ask'), true);
    assert.equal(await focused(), 'discard-no');
    await session.click('#discard-no');
    assert.deepEqual([await shown('sheet'), await shown('discard-ask'), await js('return document.getElementById("ack-box").checked')],
      [true, false, true]);
    await session.clickAt(8, 8);
    await session.click('#discard-yes');
    await waitFor(async () => !(await shown('sheet')), { what: 'the sheet to close' });
    assert.equal(await focused(), 'review-btn');
  });

  it('reports a copy only when the clipboard took the exact address', async () => {
    const address = await evm();
    await session.click('[data-tab=receive]');
    await js(`navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
      document.execCommand = () => false;`);
    await session.click('#copy-receive');
    await toastIs('Press Ctrl+C to copy');
    assert.deepEqual(await js(`const f = document.getElementById('receive-exact');
      return [f.hidden, f.value, f.selectionStart, f.selectionEnd, document.activeElement === f]`),
    [false, address, 0, address.length, true]);
    assert.notEqual(await text('copy-receive'), 'Copied');

    await js(`window.__copied = [];
      navigator.clipboard.writeText = (t) => { window.__copied.push(t); return Promise.resolve(); };`);
    await session.click('[data-tab=assets]');
    await session.click('#address');
    await toastIs('Address copied');
    assert.deepEqual(await js('return window.__copied'), [address]);
    assert.equal(await shown('address-exact'), false);
  });

  it('renames an account in place', async () => {
    const name = () => js('return document.querySelector(".accounts__item .acct__name").textContent');
    const before = await name();
    await session.click('.accounts__item .acct__rename');
    assert.equal(await focused(), 'acct__field');
    await session.sendKeys('.acct__field', 'Throwaway\uE00C'); // Escape keeps the old name
    await waitFor(async () => (await name()) === before, { what: 'the old name back' });

    // The old name is selected, so typing replaces it.
    await session.click('.accounts__item .acct__rename');
    await session.sendKeys('.acct__field', 'Savings' + KEY.enter);
    await waitFor(async () => (await name()) === 'Savings', { what: 'the new name' });
    assert.equal(await text('account-name'), 'Savings');
    assert.equal(await js('return document.activeElement.getAttribute("aria-label")'), 'Rename Savings');
    const status = await session.invoke('get_status');
    assert.equal(status.ok.accounts[0].name, 'Savings');
  });

  it('removes a custom token and only those', async () => {
    const tusd = peers.tokens.TUSD;
    await session.sendKeys('#token-addr', tusd);
    await session.click('#add-token button[type=submit]');
    const removable = () => js(`return Array.from(document.querySelectorAll('#assets tr')).map((tr) =>
      [tr.querySelector('.asset__sym')?.textContent, !!tr.querySelector('.asset__remove')])`);
    await waitFor(async () => JSON.stringify(await removable()).includes('["TUSD",true]'),
      { timeout: 15000, what: 'the TUSD row with Remove' });
    assert.deepEqual(await removable(), [['ETH', false], ['USDC', false], ['USDT', false], ['TUSD', true]]);
    await session.click('.asset__remove');
    await toastIs('TUSD removed');
    await waitFor(async () => (await removable()).length === 3, { timeout: 15000, what: 'the row gone' });
    assert.deepEqual((await session.invoke('get_settings')).ok.tokens, []);
  });

  it('keeps long amounts and whole addresses in view at 920 px', async () => {
    await session.setRect({ width: 920, height: 760 });
    await waitFor(() => js('return window.innerWidth <= 920'), { what: 'the narrow window' });
    await rpc(peers.url, 'hardhat_setBalance', [await evm(), `0x${HUGE_WEI.toString(16)}`]);
    await js('loadAssets()');
    const amount = '1267650600228.229401496703205377';
    await waitFor(async () => (await text('account-balance')) === `${amount} ETH`, { timeout: 15000, what: 'the long balance' });
    await settle(500); // the rows' entrance
    // Nothing sticks out of its box or the window.
    const overflows = () => js(`const out = [];
      const right = document.querySelector('.content').getBoundingClientRect().right + 0.5;
      for (const node of document.querySelectorAll(arguments[0])) {
        if (node.offsetParent === null) continue;
        const r = node.getBoundingClientRect();
        if (node.scrollWidth > node.clientWidth + 1 || r.right > right) out.push(node.id || node.className);
      }
      return out;`, '#account-balance, .assets, .asset__amt, #send-to, #send-asset, #send-summary');
    assert.deepEqual(await overflows(), []);
    assert.equal(await js('return document.getElementById("account-balance").classList.contains("is-long")'), true);

    await session.click('[data-tab=send]');
    for (const to of [DEAD, SOLANA_LENGTH]) {
      await session.clear('#send-to');
      await session.sendKeys('#send-to', to);
      assert.deepEqual(await overflows(), [], to);
    }
    // Every asset choice fits the closed list's box.
    const widest = await js(`const select = document.getElementById('send-asset');
      const style = getComputedStyle(select);
      const pen = document.createElement('canvas').getContext('2d');
      pen.font = style.font;
      const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return Array.from(select.options).map((o) => [o.textContent, pen.measureText(o.textContent).width <= room]);`);
    assert.ok(widest.some(([label]) => label === `ETH · ${amount} available`), JSON.stringify(widest));
    assert.deepEqual(widest.filter(([, fits]) => !fits), []);
  });
});

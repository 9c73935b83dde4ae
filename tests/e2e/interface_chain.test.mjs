// The interface page in the real window against real chains: a wallet
// recovered from a typed phrase, its balances read from an EVM development
// node and a Solana node, tokens added through the form, a send signed and
// mined, the stick pulled with the review open; then a wallet created through
// the wizard and one imported from a vault file, each in a fresh window.
// Clicks and typing go through WebDriver's real input. Needs TOLLVANE_BIN, a
// DISPLAY and the test peers' npm packages (tests/peers). With TOLLVANE_SHOTS
// set to a folder, it also saves a screenshot of each screen there.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { OWNER, PEERS_INSTALLED, SOL_OWNER, rpc, startPeers } from './peers.mjs';
import { saveShot } from './shots.mjs';
import { Driver, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const SHOTS = process.env.TOLLVANE_SHOTS;
// The well-known test phrase, typed the way a hurried user might.
const MESSY_PHRASE = '  ABANDON abandon  abandon abandon\nabandon Abandon abandon abandon\n' +
  'abandon abandon   abandon About ';
// Parsed as markup this would become a bold "TOK" and an image; symbols are
// cut at 16 characters, so it is kept whole.
const MARKUP = '<b>TOK</b><img>';
const DEAD = '0x000000000000000000000000000000000000dEaD';
const PASSWORD = 'correct horse';

const cut = (address) => `${address.slice(0, 6)}…${address.slice(-4)}`;
const settle = (ms) => new Promise((r) => setTimeout(r, ms));

describe('the interface against real chains', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let peers;
  let driver;
  let root;
  let stick;
  let session;

  const js = (script, ...args) => session.execute(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0]).textContent', id);
  const hidden = (id) => js('return document.getElementById(arguments[0]).hidden', id);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  const lastToast = () => js(`const t = document.getElementById('toast');
    return [t.textContent, t.classList.contains('is-err')]`);
  const retype = async (css, value) => {
    await session.clear(css);
    if (value !== '') await session.sendKeys(css, value);
  };
  // The balance table as the user reads it: symbol, amount, contract cell.
  // Contract addresses are compared without their checksum case.
  const rows = () => js(`return Array.from(document.querySelectorAll('#assets tr:not(.skeleton)'))
    .map((tr) => Array.from(tr.querySelectorAll('span')).map((s, i) => i === 2 ? s.textContent.toLowerCase() : s.textContent))`);
  const pickNetwork = (...ids) => js(`const select = document.getElementById('network');
    for (const id of arguments[0]) { select.value = id; select.dispatchEvent(new Event('change')); }`, ids);
  const pickAsset = (symbol) => js(`const s = document.getElementById('send-asset');
    s.value = Array.from(s.options).find((o) => o.textContent.startsWith(arguments[0] + ' · ')).value;
    s.dispatchEvent(new Event('change'));`, symbol);

  const shot = (name, options) => SHOTS && saveShot(session, SHOTS, name, options);

  async function openWindow(home) {
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, home),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: peers.url,
      KEELBOX_RPC_SOLANA: peers.solana_url,
      // Base answers through a slow proxy: the stale answer of a fast switch.
      KEELBOX_RPC_BASE: peers.slow_url,
    }));
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the page' });
    await js(`window.__errors = [];
      window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__errors.push('rejection: ' + String(e.reason)));`);
    await waitFor(() => shown('setup'), { what: 'the wizard' });
  }

  async function closeWindow() {
    if (!session) return;
    const errors = await js('return window.__errors').finally(() => session.quit().catch(() => {}));
    session = null;
    assert.deepEqual(errors, []);
  }

  async function pickStick(tag) {
    await waitFor(() => js('return document.querySelectorAll("#volumes .volume").length === 1'),
      { what: 'the volume list' });
    assert.equal(await js('return document.querySelector(".volume__tag").textContent'),
      `${tag} · Test folder, same disk as the wallet`);
    await session.click('#volumes .volume');
    await waitFor(() => js('return document.querySelector(".volume[aria-checked=true]") !== null'),
      { what: 'the pick' });
  }

  async function unlock(password) {
    await retype('#unlock-pw', password);
    await session.click('#unlock-form button[type=submit]');
  }

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-ui-chain-'));
    stick = path.join(root, 'STICK');
    fs.mkdirSync(stick);
    [peers, driver] = await Promise.all([startPeers(), Driver.start()]);
  });

  after(async () => {
    await session?.quit().catch(() => {});
    driver?.stop();
    peers?.proc.stdin.end();
    if (root) await removeTree(root);
  });

  describe('a recovered wallet', () => {
    before(() => openWindow('home-recovered'));
    after(closeWindow);

    it('recovers the typed phrase to the known first address', async () => {
      await pickStick('No key yet');
      await session.click('#tab-recover');
      await session.click('#to-2');
      await waitFor(() => shown('recover-phrase'), { what: 'the phrase field' });
      assert.equal(await text('step2-label'), 'Recovery phrase');
      // The driver types a line break as the Enter key.
      await session.sendKeys('#recover-input', MESSY_PHRASE.replaceAll('\n', '\uE007'));
      assert.equal(await js('return document.getElementById("recover-input").value'), MESSY_PHRASE);
      await session.click('#to-3-recover');
      await waitFor(() => js('return ui.setup.step === 3'), { what: 'the password step' });
      await session.sendKeys('#pw1', PASSWORD);
      await session.sendKeys('#pw2', PASSWORD);
      await session.click('#create-btn');
      await waitFor(() => shown('wallet'), { timeout: 20000, what: 'the wallet screen' });
      assert.deepEqual(await lastToast(), ['Wallet restored and paired.', false]);
      assert.equal(await js('return ui.status.accounts[0].evm'), OWNER);
      assert.equal(await js('return document.getElementById("address").title'), `Copy ${OWNER}`);
      assert.equal(await js('return document.documentElement.dataset.lock'), 'locked');
    });

    it('shows exact balances while locked, in the night theme', async () => {
      await waitFor(async () => (await text('account-balance')) === '1.284019 ETH',
        { timeout: 15000, what: 'the native balance' });
      assert.deepEqual(await rows(), [
        ['ETH', '1.284019', 'native'],
        ['USDC', 'unavailable', '0xa0b8…eb48'],
        ['USDT', 'unavailable', '0xdac1…1ec7'],
      ]);
      assert.equal(await js('return document.querySelectorAll("#assets tr.asset--err").length'), 2);
      await shot('night-wallet-assets');
      await session.click('[data-tab=send]');
      assert.deepEqual([await shown('send-locked'), await hidden('send-form')], [true, true]);
      assert.equal(await text('send-locked-text'), 'Enter your password above to unlock signing.');
      await shot('night-wallet-send');
      await session.click('[data-tab=receive]');
      await shot('night-wallet-receive');
      await session.click('[data-tab=assets]');
    });

    it('shakes on a wrong password, then unlocks into the paper theme', async () => {
      await unlock('wrong password');
      await waitFor(() => js('return document.getElementById("unlock-pw").getAttribute("aria-invalid") === "true"'),
        { timeout: 20000, what: 'the refusal' });
      assert.equal(await js('return document.getElementById("unlock-form").classList.contains("is-shake")'), true);
      assert.deepEqual(await lastToast(), ['Wrong password', true]);
      assert.equal(await js('return document.getElementById("unlock-pw").value'), 'wrong password');
      assert.equal(await js('return document.documentElement.dataset.lock'), 'locked');

      await unlock(PASSWORD);
      await waitFor(() => js('return document.documentElement.dataset.lock === "unlocked"'),
        { timeout: 20000, what: 'the unlock' });
      assert.deepEqual(await lastToast(), ['Unlocked. Pulling the stick out locks it again.', false]);
      // Paper background, the accent bar along the top and the accent port, once the colours cross-fade.
      const paper = ['rgb(228, 228, 225)', '3px', 'rgb(168, 58, 0)', 'rgb(168, 58, 0)'];
      const look = () => js(`const bar = getComputedStyle(document.body, '::before');
        const port = getComputedStyle(document.getElementById('port'));
        return [getComputedStyle(document.body).backgroundColor, bar.height, bar.backgroundColor,
          port.borderTopColor]`);
      await waitFor(async () => JSON.stringify(await look()) === JSON.stringify(paper),
        { timeout: 5000, what: 'the paper theme' }).catch(async () => assert.deepEqual(await look(), paper));
      assert.equal(await text('port-state'), 'Signing unlocked');
    });

    it('adds tokens through the form and shows their exact balances', async () => {
      for (const [address, symbol] of [[peers.tokens.TUSD, 'TUSD'], [peers.tokens.MKR, 'MKR'], [peers.markup_token, MARKUP]]) {
        await session.sendKeys('#token-addr', address);
        await session.click('#add-token button[type=submit]');
        await waitFor(async () => (await lastToast())[0] === `${symbol} added`, { timeout: 15000, what: `${symbol} added` });
        await waitFor(async () => (await rows()).some((r) => r[0] === symbol), { timeout: 15000, what: `the ${symbol} row` });
        assert.equal(await js('return document.getElementById("token-addr").value'), '');
        if (symbol === 'MKR') await shot('paper-wallet-assets');  // before the markup token joins
      }
      assert.deepEqual(await rows(), [
        ['ETH', '1.284019', 'native'],
        ['USDC', 'unavailable', '0xa0b8…eb48'],
        ['USDT', 'unavailable', '0xdac1…1ec7'],
        ['TUSD', '1.234567', cut(peers.tokens.TUSD)],
        ['MKR', '3', cut(peers.tokens.MKR)],
        [MARKUP, '7', cut(peers.markup_token)],
      ]);
      await session.click('[data-tab=receive]');
      await shot('paper-wallet-receive', { ready: () => js(`return !document.querySelector('[data-view=receive]').hidden
        && document.querySelector('#qr svg') !== null`) });
      await session.click('[data-tab=assets]');
    });

    it('shows a token symbol written as markup as plain text', async () => {
      const seen = await js(`const sym = Array.from(document.querySelectorAll('.asset__sym')).find((s) => s.textContent === arguments[0]);
        const option = Array.from(document.getElementById('send-asset').options).find((o) => o.textContent.startsWith(arguments[0]));
        return { kids: sym.children.length, option: option && option.textContent,
          made: document.querySelectorAll('#wallet b, #wallet img:not(.mark), #toast *, #send-asset *:not(option)').length }`, MARKUP);
      assert.deepEqual(seen, { kids: 0, option: `${MARKUP} · 7 available`, made: 0 });
    });

    it('shows a Solana balance, and only the last answer after a fast switch', async () => {
      await pickNetwork('solana');
      await waitFor(async () => (await text('account-balance')) === '2 SOL', { timeout: 15000, what: 'the SOL balance' });
      assert.deepEqual(await rows(), [['SOL', '2', 'native']]);
      assert.equal(await text('address-text'), 'HAgk14…Kpqk');
      assert.equal(await hidden('add-token'), true);
      await shot('paper-wallet-solana');

      // How long Base takes to answer through its slow endpoint.
      const started = Date.now();
      await session.invoke('get_balances', { network: 'base', account: 0 });
      const slow = Date.now() - started;
      assert.ok(slow >= 1500, `Base answered in ${slow} ms`);

      await pickNetwork('base', 'ethereum');
      await waitFor(async () => (await text('account-balance')) === '1.284019 ETH', { timeout: 15000, what: 'the ETH balance' });
      await settle(slow + 500); // Base's answer has arrived by now
      assert.equal(await text('account-net'), 'Ethereum');
      assert.equal(await text('account-balance'), '1.284019 ETH');
      assert.deepEqual((await rows()).map((r) => r[0]), ['ETH', 'USDC', 'USDT', 'TUSD', 'MKR', MARKUP]);
    });

    it('checks amounts against the real balance, then signs a burn that the node mines', async () => {
      await session.click('[data-tab=send]');
      await waitFor(() => shown('send-form'), { what: 'the send form' });
      await pickAsset('ETH');
      await session.sendKeys('#send-to', DEAD);
      for (const [amount, hint, label, left, disabled] of [
        ['5.', '5. is more than the 1.284019 ETH available', 'Short by', '3.715981 ETH', true],
        ['.5', '1.284019 ETH available', 'Left in wallet', '0.784019 ETH', false],
        ['1e3', 'Enter a number, like 0.25', 'Left in wallet', '1.284019 ETH', true],
        ['250', '250 is more than the 1.284019 ETH available', 'Short by', '248.715981 ETH', true],
      ]) {
        await retype('#send-amount', amount);
        assert.deepEqual(await js(`return [document.getElementById('amount-hint').textContent,
          document.getElementById('sum-left-label').textContent, document.getElementById('sum-left').textContent,
          document.getElementById('review-btn').disabled]`), [hint, label, left, disabled], amount);
      }
      assert.equal(await js('return document.getElementById("sum-left").classList.contains("is-err")'), true);
      await shot('paper-wallet-send');

      await pickAsset('TUSD');
      await retype('#send-amount', '0.25');
      assert.deepEqual(await js(`return [document.getElementById('sum-amount').textContent,
        document.getElementById('sum-left').textContent, document.getElementById('review-btn').disabled]`),
      ['0.25 TUSD', '0.984567 TUSD', false]);
      await shot('paper-send-form');
      await session.click('#review-btn');
      await waitFor(() => shown('sheet'), { timeout: 15000, what: 'the review' });
      const sheet = await js(`return {
        title: document.getElementById('sheet-title').textContent,
        warnings: Array.from(document.querySelectorAll('.warn')).map((w) => [w.className, w.querySelector('.warn__title').textContent]),
        terms: Array.from(document.querySelectorAll('#review dd')).slice(2, 4).map((d, i) => i ? d.textContent.toLowerCase() : d.textContent),
        label: document.querySelector('#confirm-btn .btn__text').textContent,
        disabled: document.getElementById('confirm-btn').disabled,
      }`);
      assert.deepEqual(sheet, {
        title: '0.25 TUSD',
        warnings: [['warn warn--hard', 'This is a burn address.']],
        terms: ['Ethereum · chain id 1', `tusd · ${peers.tokens.TUSD}`],
        label: 'Burn 0.25 TUSD',
        disabled: true,
      });
      await session.click('#ack-box');
      assert.equal(await js('return document.getElementById("confirm-btn").disabled'), false);
      await shot('paper-review', { ready: () => js(`return document.getElementById('ack-box').checked
        && !document.getElementById('confirm-btn').disabled`) });

      await session.click('#confirm-btn');
      await waitFor(() => shown('sent'), { timeout: 20000, what: 'the sent line' });
      const [, hash] = (await text('sent')).match(/^Sent · (0x[0-9a-f]{64})$/) ?? [];
      assert.ok(hash, await text('sent'));
      assert.deepEqual(await js(`return [document.getElementById('cancel-btn').textContent,
        document.getElementById('confirm-btn').hidden, document.getElementById('send-to').value,
        document.getElementById('send-amount').value]`), ['Done', true, '', '']);
      await shot('paper-review-sent', { ready: () => shown('after-send') });

      const receipt = await rpc(peers.url, 'eth_getTransactionReceipt', [hash]);
      assert.equal(receipt?.status, '0x1');
      assert.equal(receipt.to, peers.tokens.TUSD);
      const burnt = await rpc(peers.url, 'eth_call',
        [{ to: peers.tokens.TUSD, data: `0x70a08231${DEAD.slice(2).toLowerCase().padStart(64, '0')}` }, 'latest']);
      assert.equal(BigInt(burnt), 250000n);

      // Read again once the transfer settles, and four seconds after the send at the latest.
      await waitFor(async () => (await rows())[3]?.[1] === '0.984567', { timeout: 10000, what: 'the reload' });
      await session.click('#cancel-btn');
      assert.equal(await hidden('sheet'), true);
    });

    it('closes the review when the stick is pulled', async () => {
      await pickAsset('ETH');
      await session.sendKeys('#send-to', DEAD);
      await retype('#send-amount', '0.01');
      await session.click('#review-btn');
      await waitFor(() => shown('sheet'), { timeout: 15000, what: 'the review' });

      fs.renameSync(stick, `${stick}-out`);
      try {
        await waitFor(() => hidden('sheet'), { timeout: 5000, what: 'the sheet to close' });
        assert.deepEqual(await lastToast(), ['Stick removed. Signing locked.', true]);
        assert.equal(await js('return document.documentElement.dataset.lock'), 'locked');
        assert.deepEqual(await js(`return [document.getElementById('port').dataset.usb,
          document.getElementById('port-where').textContent, document.getElementById('lockline').textContent,
          document.getElementById('send-locked-text').textContent, ui.pendingId]`), [
          'absent', 'Plug in your stick to unlock',
          'Signing is locked. Tollvane signs only while your stick is plugged in.',
          'Plug in your stick, then enter your password above to send.', null]);
        assert.equal(await hidden('unlock-form'), true);
        await shot('night-stick-out', { toast: true });
      } finally {
        fs.renameSync(`${stick}-out`, stick);
      }
      await waitFor(() => js('return document.getElementById("port").dataset.usb === "present"'),
        { timeout: 5000, what: 'the stick back' });
      assert.equal(await js('return document.documentElement.dataset.lock'), 'locked');
    });
  });

  describe('a wallet created through the wizard', () => {
    before(() => openWindow('home-created'));
    after(closeWindow);

    it('walks the wizard by clicks, refusing what it must', async () => {
      await pickStick('Already paired with 1 wallet');
      assert.equal(await shown('paired-note'), true);
      await shot('night-setup-1');
      await session.click('#to-2');
      await waitFor(() => js('return document.querySelectorAll("#phrase li").length === 12'), { what: 'the phrase' });
      const words = (await js('return Array.from(document.querySelectorAll("#phrase li")).map((li) => li.textContent)'));
      assert.equal(words.join(' '), await js('return ui.setup.phrase'));
      await shot('night-setup-2');
      assert.equal(await js('return document.getElementById("to-check").disabled'), true);
      await session.click('#wrote-it');
      await session.click('#to-check');
      await waitFor(() => js('return !document.querySelector("[data-phase=check]").hidden'), { what: 'the check' });

      const [a, b] = await js('return [Number(document.getElementById("cw1-n").textContent), Number(document.getElementById("cw2-n").textContent)]');
      assert.ok(a < b, `asks for words ${a} and ${b}`);
      await session.sendKeys('#cw1', words[a - 1] === 'zoo' ? 'abandon' : 'zoo');
      await session.sendKeys('#cw2', ` ${words[b - 1].toUpperCase()} `);
      await session.click('#to-3');
      assert.deepEqual(await lastToast(), ['Those words do not match your phrase. Check your paper.', true]);
      assert.deepEqual([await text('cw1-msg'), await text('cw2-msg')], [`That is not word ${a}`, 'Matches']);
      await shot('night-setup-2-check', { toast: true });
      await retype('#cw1', words[a - 1]);
      await session.click('#to-3');
      await waitFor(() => js('return ui.setup.step === 3'), { what: 'the password step' });

      for (const [pw1, pw2, message] of [
        ['seven77', 'seven77', 'Use at least 8 characters.'],
        [PASSWORD, 'correct hoarse', 'The passwords do not match.'],
      ]) {
        await retype('#pw1', pw1);
        await retype('#pw2', pw2);
        await session.click('#create-btn');
        assert.deepEqual(await lastToast(), [message, true]);
        assert.equal(await hidden('wallet'), true);
      }
      await shot('night-setup-3', { toast: true });
      await retype('#pw2', PASSWORD);
      await session.click('#create-btn');
      await waitFor(() => shown('wallet'), { timeout: 20000, what: 'the wallet screen' });
      assert.deepEqual(await lastToast(), ['Wallet created and paired. Keep your phrase safe.', false]);
      assert.equal(await js('return document.documentElement.dataset.lock'), 'locked');
      assert.notEqual(await js('return ui.status.accounts[0].evm'), OWNER);
      assert.equal(fs.readdirSync(path.join(stick, '.keelbox')).length, 2);
    });
  });

  describe('a wallet imported from its file', () => {
    before(() => openWindow('home-imported'));
    after(closeWindow);

    it('imports the vault file with the paired stick and unlocks', async () => {
      await pickStick('Already paired with 2 wallets');
      await waitFor(() => shown('paired-note'), { what: 'the paired note' });
      await shot('night-setup-paired');
      await session.sendKeys('#import-file', path.join(root, 'home-recovered', 'vault.json'));
      await waitFor(() => shown('wallet'), { timeout: 15000, what: 'the wallet screen' });
      assert.deepEqual(await lastToast(), ['Wallet imported. Enter your password to unlock signing.', false]);
      assert.equal(await js('return ui.status.accounts[0].evm'), OWNER);
      assert.equal(await js('return document.documentElement.dataset.lock'), 'locked');
      await unlock(PASSWORD);
      await waitFor(() => js('return document.documentElement.dataset.lock === "unlocked"'),
        { timeout: 20000, what: 'the unlock' });
    });
  });
});

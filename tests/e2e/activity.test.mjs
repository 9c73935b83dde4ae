// What the real window shows of transfers once they are sent: the review sheet
// follows its transfer into a block, the Activity tab lists the account's
// transfers and updates as the network settles them, "Open in explorer" hands
// the transfer's explorer address to the desktop's https handler, and Max
// fills in what the review accepts. Blocks are mined by hand so that pending
// is seen. The node's balance reads go through tests/peers/latency_proxy.mjs,
// slow enough to change the asset while Max is at work. Needs TOLLVANE_BIN, a
// DISPLAY and the test peers' npm packages (tests/peers). With TOLLVANE_SHOTS
// set to a folder, it saves a screenshot of the Activity tab there.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { OWNER, PEERS_INSTALLED, rpc, startPeers, startProxy } from './peers.mjs';
import { saveShot } from './shots.mjs';
import { Driver, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const SHOTS = process.env.TOLLVANE_SHOTS;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'correct horse';
const RECIPIENT = '0x2222222222222222222222222222222222222222';
const BALANCE_DELAY_MS = 1500;
const CONTROL = '\uE009';

const settle = (ms) => new Promise((r) => setTimeout(r, ms));
const wei = (text) => {
  const [whole, frac = ''] = text.split('.');
  return BigInt(whole) * 10n ** 18n + BigInt(frac.padEnd(18, '0'));
};
const ether = (amount) => {
  const digits = amount.toString().padStart(19, '0');
  const frac = digits.slice(-18).replace(/0+$/, '');
  return frac ? `${digits.slice(0, -18)}.${frac}` : digits.slice(0, -18);
};

// The desktop's default https handler, as GIO finds it: a program on PATH
// that writes down each address it is asked to open.
function recordingLauncher(root) {
  const bin = path.join(root, 'bin');
  const record = path.join(root, 'opened.txt');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'record-uri'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const apps = path.join(root, 'xdg-data', 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(path.join(apps, 'record-uri.desktop'),
    '[Desktop Entry]\nType=Application\nName=Record URI\nExec=record-uri %u\nMimeType=x-scheme-handler/https;\n');
  fs.mkdirSync(path.join(root, 'xdg-config'));
  fs.writeFileSync(path.join(root, 'xdg-config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=record-uri.desktop\n');
  const opened = () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  return { bin, opened };
}

describe('transfers after they are sent', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let peers;
  let proxy;
  let driver;
  let session;
  let root;
  let launcher;
  let explorer;

  const js = (script, ...args) => session.execute(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0]).textContent', id);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  const lastToast = () => js(`const t = document.getElementById('toast');
    return [t.textContent, t.classList.contains('is-err')]`);
  const retype = async (css, value) => {
    await session.clear(css);
    if (value !== '') await session.sendKeys(css, value);
  };
  // Picks an asset to send; says whether Max was still at work at that moment.
  const pickAsset = (symbol) => js(`const s = document.getElementById('send-asset');
    const busy = document.getElementById('amount-max').disabled;
    s.value = Array.from(s.options).find((o) => o.textContent.startsWith(arguments[0] + ' · ')).value;
    s.dispatchEvent(new Event('change'));
    return busy;`, symbol);
  const pickNetwork = (id) => js(`const select = document.getElementById('network');
    select.value = arguments[0]; select.dispatchEvent(new Event('change'));`, id);
  // The Activity tab's rows as the user reads them.
  const activityRows = () => js(`return Array.from(document.querySelectorAll('#activity .activity__row:not(.skeleton)'))
    .map((li) => ({ hash: li.dataset.hash, time: li.querySelector('time').getAttribute('datetime'),
      seen: ['.badge', '.activity__what', '.activity__fee'].map((s) => li.querySelector(s).textContent) }))`);
  const paste = async (css) => {
    await session.click(css);
    await session.req('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: CONTROL }, { type: 'keyDown', value: 'v' },
      { type: 'keyUp', value: 'v' }, { type: 'keyUp', value: CONTROL }] }] });
    await session.req('DELETE', '/actions');
  };
  const followed = () => js(`return [document.getElementById('sent-status').textContent,
    document.getElementById('sent-detail').textContent]`);

  // Sends from the Send tab and leaves the sheet open on its outcome.
  async function send(amount) {
    await session.click('[data-tab=send]');
    await pickAsset('ETH');
    await retype('#send-to', RECIPIENT);
    await retype('#send-amount', amount);
    await session.click('#review-btn');
    await waitFor(() => shown('sheet'), { timeout: 30000, what: 'the review' });
    await session.click('#confirm-btn');
    await waitFor(() => shown('sent'), { timeout: 30000, what: 'the sent line' });
    const [, hash] = (await text('sent')).match(/^Sent · (0x[0-9a-f]{64})$/) ?? [];
    assert.ok(hash, await text('sent'));
    assert.deepEqual(await js(`return [!document.getElementById('after-send').hidden,
      document.getElementById('copy-hash').textContent, document.getElementById('open-explorer').textContent]`),
    [true, 'Copy hash', 'Open in explorer']);
    // The emptied form behind the sheet no longer offers a review or sums the sent amount.
    assert.deepEqual(await js(`return [document.getElementById('review-btn').disabled,
      document.getElementById('sum-amount').textContent]`), [true, '0 ETH']);
    return hash;
  }

  // What the block and the fee of a mined transfer read as.
  async function mined(hash) {
    const receipt = await rpc(peers.url, 'eth_getTransactionReceipt', [hash]);
    assert.equal(receipt?.status, '0x1');
    return { block: BigInt(receipt.blockNumber).toString(),
      fee: `${ether(BigInt(receipt.gasUsed) * BigInt(receipt.effectiveGasPrice))} ETH` };
  }

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-activity-'));
    const stick = path.join(root, 'STICK');
    fs.mkdirSync(stick);
    launcher = recordingLauncher(root);
    [peers, driver] = await Promise.all([startPeers(), Driver.start()]);
    proxy = await startProxy(peers.url, BALANCE_DELAY_MS, 'eth_getBalance');
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: proxy.url,
      // Nothing listens there: Base's balances fail at once.
      KEELBOX_RPC_BASE: 'http://127.0.0.1:9',
      PATH: `${launcher.bin}:${process.env.PATH}`,
      XDG_CONFIG_HOME: path.join(root, 'xdg-config'),
    }));
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the page' });
    const created = await session.invoke('create_wallet', { phrase: PHRASE, password: PASSWORD, mount: stick, recover: true });
    assert.equal(created.ok?.has_vault, true, JSON.stringify(created));
    assert.equal((await session.invoke('unlock', { password: PASSWORD })).ok?.unlocked, true);
    const token = await session.invoke('add_token', { network: 'ethereum', address: peers.tokens.TUSD });
    assert.equal(token.ok?.symbol, 'TUSD', JSON.stringify(token));
    explorer = (await session.invoke('get_networks')).ok.find((n) => n.id === 'ethereum').explorer;
    await js('location.reload()');
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the reloaded page' });
    await js(`window.__errors = [];
      window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__errors.push('rejection: ' + String(e.reason)));`);
    await waitFor(() => js('return document.documentElement.dataset.lock === "unlocked"'),
      { what: 'the unlocked wallet' });
    await session.click('[data-tab=send]');
    await waitFor(() => js('return document.getElementById("send-asset").options.length >= 2'),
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

  it('follows a sent transfer into its block in the sheet, copies its hash and opens it in the explorer', async () => {
    await rpc(peers.url, 'evm_setAutomine', [false]);
    try {
      const hash = await send('0.01');
      // A follow round has passed by now, and the node still holds it back;
      // the balance the send form read again after the send is the old one.
      await settle(6500);
      assert.deepEqual(await followed(), ['Status: pending', 'The network has it; it is not in a block yet.']);

      await rpc(peers.url, 'evm_mine', []);
      const { block, fee } = await mined(hash);
      await waitFor(async () => /^Status: (confirmed|final)$/.test((await followed())[0]),
        { timeout: 20000, what: 'the confirmation in the sheet' });
      assert.ok((await followed())[1].startsWith(`In block ${block}. Fee paid: ${fee}. `), (await followed())[1]);
      // The node's finalized block reaches it a round later: the line says so.
      await waitFor(async () => (await followed())[0] === 'Status: final',
        { timeout: 30000, what: 'finality in the sheet' });
      assert.deepEqual(await followed(),
        ['Status: final', `In block ${block}. Fee paid: ${fee}. It can no longer be undone.`]);
      // The settled transfer's account shows its new balance without being asked.
      const left = `${ether(BigInt(await rpc(peers.url, 'eth_getBalance', [OWNER, 'latest'])))} ETH`;
      await waitFor(async () => (await text('account-balance')) === left,
        { timeout: 20000, what: `the balance after the transfer settled (${left})` });
      assert.match(await text('balances-updated'), /^updated \d/);

      await session.click('#open-explorer');
      await waitFor(() => launcher.opened().length === 1, { timeout: 10000, what: 'the explorer address' });
      assert.deepEqual(launcher.opened(), [`${explorer}/tx/${hash}`]);
      assert.equal(await text('sent'), `Sent · ${hash}`);

      // Copied: pasted with the keyboard into the recipient field once the sheet is closed.
      await session.click('#copy-hash');

      await session.click('#cancel-btn');
      assert.equal(await shown('sheet'), false);
      await session.clear('#send-to');
      await paste('#send-to');
      assert.equal(await js('return document.getElementById("send-to").value'), hash);
    } finally {
      await rpc(peers.url, 'evm_setAutomine', [true]);
    }
  });

  it('lists the transfers on the Activity tab and settles them as they are mined', async () => {
    await rpc(peers.url, 'evm_setAutomine', [false]);
    let second;
    let sentAt;
    try {
      sentAt = Math.floor(Date.now() / 1000);
      second = await send('0.02');
      await session.click('#cancel-btn');
      await session.click('[data-tab=activity]');
      await waitFor(async () => (await activityRows()).length === 2, { timeout: 10000, what: 'the two rows' });
      const [row] = await activityRows();
      assert.equal(row.hash, second);
      assert.deepEqual(row.seen.slice(0, 2), ['pending', '0.02 ETH to 0x2222…2222']);
      assert.match(row.seen[2], /^Fee up to 0\.\d+ ETH$/);
      const at = Date.parse(row.time) / 1000;
      assert.ok(at >= sentAt && at <= Date.now() / 1000, row.time);

      // The underline sits under the fourth tab once it has moved there.
      await settle(600);
      const [bar, tab] = await js(`return ['.tabs__bar', '[data-tab=activity]'].map((s) => {
        const r = document.querySelector(s).getBoundingClientRect(); return [Math.round(r.left), Math.round(r.width)]; })`);
      assert.deepEqual(bar, tab);

      await rpc(peers.url, 'evm_mine', []);
    } finally {
      await rpc(peers.url, 'evm_setAutomine', [true]);
    }
    const { fee } = await mined(second);
    await waitFor(async () => (await activityRows())[0]?.seen[0] === 'final',
      { timeout: 40000, what: 'the row settled for good' });
    const rows = await activityRows();
    assert.deepEqual(rows.map((r) => r.seen), [
      ['final', '0.02 ETH to 0x2222…2222', `Fee paid ${fee}`],
      ['final', '0.01 ETH to 0x2222…2222', `Fee paid ${(await mined(rows[1].hash)).fee}`],
    ]);

    await session.click(`#activity [data-hash="${second}"] button`);
    await waitFor(() => launcher.opened().length === 2, { timeout: 10000, what: 'the second explorer address' });
    assert.equal(launcher.opened()[1], `${explorer}/tx/${second}`);
  });

  it('says when an account has no transfers on a network, and lists them again on return', async () => {
    await pickNetwork('base');
    await waitFor(() => shown('activity-empty'), { timeout: 10000, what: 'the empty list' });
    assert.deepEqual([await text('activity-empty-text'), await shown('activity')],
      ['No transfers from this account on Base yet.', false]);
    await pickNetwork('ethereum');
    await waitFor(async () => (await activityRows()).length === 2, { timeout: 10000, what: 'the rows again' });
    assert.equal(await shown('activity-empty'), false);
    if (SHOTS) {
      // Back on Ethereum the balance is read again, after both sends were mined.
      const left = `${ether(BigInt(await rpc(peers.url, 'eth_getBalance', [OWNER, 'latest'])))} ETH`;
      await saveShot(session, SHOTS, 'activity', {
        ready: async () => (await text('account-balance')) === left
          && (await activityRows()).every((r) => r.seen[0] === 'final'),
      });
    }
  });

  it('fills in the most the review accepts with Max', async () => {
    await session.click('[data-tab=send]');
    await retype('#send-to', RECIPIENT);
    await retype('#send-amount', '');

    await pickAsset('TUSD');
    await session.click('#amount-max');
    await waitFor(async () => (await js('return document.getElementById("send-amount").value')) !== '',
      { timeout: 20000, what: 'the token amount' });
    assert.equal(await js('return document.getElementById("send-amount").value'), '1.234567');

    await pickAsset('ETH');
    await session.click('#amount-max');
    await waitFor(() => js('return document.getElementById("send-amount").value !== "1.234567"'),
      { timeout: 20000, what: 'the native amount' });
    const amount = await js('return document.getElementById("send-amount").value');
    const balance = BigInt(await rpc(peers.url, 'eth_getBalance', [OWNER, 'latest']));
    assert.ok(wei(amount) > 0n && wei(amount) < balance, `${amount} of ${ether(balance)}`);
    assert.deepEqual(await lastToast(), ['The network fee is paid from this amount too. Leave a little behind.', false]);
    await session.click('#review-btn');
    await waitFor(() => shown('sheet'), { timeout: 30000, what: 'the review' });
    assert.equal(await text('sheet-title'), `${amount} ETH`);
    await session.click('#cancel-btn');
    assert.equal(await shown('sheet'), false);

    // Another asset picked while Max works: its answer is not put in.
    await retype('#send-amount', '');
    await session.click('#amount-max');
    assert.equal(await pickAsset('TUSD'), true, 'Max was still at work');
    await waitFor(() => js('return !document.getElementById("amount-max").disabled'),
      { timeout: 20000, what: 'Max done' });
    assert.equal(await js('return document.getElementById("send-amount").value'), '');
  });
  it('offers speed up, cancel and broadcast again for a transfer whose outcome is unknown', async () => {
    const { ethers } = createRequire(path.join(PEERS_INSTALLED, '..', 'package.json'))('ethers');
    const signer = ethers.Wallet.fromPhrase(PHRASE);
    const nonce = Number(BigInt(await rpc(peers.url, 'eth_getTransactionCount', [OWNER, 'pending'])));
    const maxFee = 3n * 10n ** 9n;
    const raw = await signer.signTransaction({
      type: 2, chainId: 1, nonce, to: RECIPIENT, value: 3n * 10n ** 16n, gasLimit: 21000n,
      maxFeePerGas: maxFee, maxPriorityFeePerGas: 10n ** 9n,
    });
    const hash = ethers.keccak256(raw);
    const file = path.join(root, 'home', 'activity.json');
    const activity = JSON.parse(fs.readFileSync(file, 'utf8'));
    activity.transfers.push({
      network: 'ethereum', account: 0, from: OWNER, to: RECIPIENT, asset: 'ETH', asset_address: null,
      amount: '0.03', fee: `up to ${ether(21000n * maxFee)}`, fee_symbol: 'ETH', nonce: String(nonce),
      blockhash: null, id: hash, explorer_url: `${explorer}/tx/${hash}`, time: Math.floor(Date.now() / 1000),
      state: 'unknown', block: null, fee_paid: null, final: false, error: null, raw,
      replaces: null, replaced_by: null,
    });
    fs.writeFileSync(file, JSON.stringify(activity, null, 2));

    await session.click('[data-tab=activity]');
    await pickNetwork('base');
    await pickNetwork('ethereum');
    const row = `#activity [data-hash="${hash}"]`;
    const actions = () => js(`return Array.from(document.querySelectorAll(arguments[0] + ' .activity__actions button'))
      .map((b) => b.textContent)`, row);
    await waitFor(async () => (await actions()).length === 3, { timeout: 10000, what: 'the stuck row' });
    assert.deepEqual(await actions(), ['Speed up', 'Cancel', 'Broadcast again']);
    if (SHOTS) {
      await saveShot(session, SHOTS, 'activity-stuck', {
        ready: async () => (await actions()).length === 3,
      });
    }
    const reviewed = () => js(`return Array.from(document.querySelectorAll('#review dt'))
      .map((dt) => [dt.textContent, dt.nextElementSibling.textContent])`);
    const feeOf = (pairs) => wei(/^up to ([0-9.]+) ETH$/.exec(pairs.find(([t]) => t === 'Fee')[1])[1]);

    await session.click(`${row} [data-action=prepare_speed_up]`);
    await waitFor(() => shown('sheet'), { timeout: 30000, what: 'the speed-up review' });
    assert.equal(await text('sheet-title'), '0.03 ETH');
    let pairs = await reviewed();
    assert.equal(pairs.find(([t]) => t === 'To')[1].replace(/\s/g, ''), RECIPIENT);
    assert.ok(feeOf(pairs) * 10n >= 21000n * maxFee * 11n, JSON.stringify(pairs));
    assert.match(pairs.find(([t]) => t === 'Note')[1], /^Replaces 0x[0-9a-f]{6}…[0-9a-f]{4} \(nonce \d+\) with higher fees/);
    await session.click('#cancel-btn');

    await session.click(`${row} [data-action=prepare_cancel]`);
    await waitFor(() => shown('sheet'), { timeout: 30000, what: 'the cancel review' });
    assert.equal(await text('sheet-title'), '0 ETH');
    pairs = await reviewed();
    assert.equal(pairs.find(([t]) => t === 'To')[1].replace(/\s/g, ''), OWNER);
    assert.ok(feeOf(pairs) * 10n >= 21000n * maxFee * 11n, JSON.stringify(pairs));
    await session.click('#cancel-btn');

    // The very same transfer: the node gets the bytes and mines them under their hash.
    await session.click(`${row} [data-action=rebroadcast]`);
    await waitFor(async () => (await lastToast())[0] === 'Handed to the network again',
      { timeout: 20000, what: 'the broadcast' });
    const { block } = await mined(hash);
    assert.ok(block);
    await waitFor(async () => /^(confirmed|final)$/.test((await activityRows()).find((r) => r.hash === hash)?.seen[0]),
      { timeout: 20000, what: 'the broadcast transfer settled' });
    assert.deepEqual(await actions(), []);
  });
  it('keeps the account and network of a review being prepared, and names its sender', async () => {
    const added = await session.invoke('add_account', { name: 'Savings' });
    assert.ok(added.ok, JSON.stringify(added));
    await js('refresh()');
    await waitFor(() => js('return document.querySelectorAll("#accounts .acct").length === 2'), { what: 'two accounts' });
    await session.click('[data-tab=send]');
    await pickAsset('ETH');
    await retype('#send-to', RECIPIENT);
    await retype('#send-amount', '0.001');
    // The node's balance reads are slow: the review is still being prepared
    // while the other account and another network are picked.
    await session.click('#review-btn');
    const tried = await js(`document.querySelectorAll('#accounts .acct')[1].click();
      const select = document.getElementById('network');
      select.value = 'base'; select.dispatchEvent(new Event('change'));
      return [document.getElementById('review-btn').getAttribute('aria-busy'), ui.account, ui.network, select.value]`);
    assert.deepEqual(tried, ['true', 0, 'ethereum', 'ethereum']);
    await waitFor(() => shown('sheet'), { timeout: 30000, what: 'the review' });
    const from = await js('return document.querySelector("#review dd").textContent');
    assert.ok(from.startsWith('Account 1'), from);
    await session.click('#cancel-btn');
    // Once it is there, the rail answers again.
    await js('document.querySelectorAll("#accounts .acct")[1].click()');
    assert.equal(await js('return ui.account'), 1);
    await js('document.querySelectorAll("#accounts .acct")[0].click()');
  });
  it('offers nothing of the previous network while a network\'s balances cannot be read', async () => {
    await session.click('[data-tab=send]');
    await waitFor(() => js('return document.getElementById("send-asset").options.length >= 2'),
      { timeout: 30000, what: 'the assets to send' });
    await retype('#send-to', RECIPIENT);
    await retype('#send-amount', '0.001');
    assert.equal(await js('return document.getElementById("review-btn").disabled'), false);
    await pickNetwork('base');
    await waitFor(() => js('return document.getElementById("account-balance").textContent === "?"'),
      { timeout: 20000, what: 'the failed balances' });
    assert.deepEqual(await js(`return [document.getElementById('send-asset').options.length,
      document.getElementById('review-btn').disabled, document.getElementById('amount-hint').textContent]`),
    [0, true, 'Balances could not be read; sending waits for them.']);
    await pickNetwork('ethereum');
    await waitFor(() => js('return document.getElementById("send-asset").options.length >= 2'),
      { timeout: 30000, what: 'the assets again' });
    assert.equal(await js('return document.getElementById("review-btn").disabled'), false);
  });
});

// "All networks" in the real window: every network's holdings of the account
// read at once, grouped by network with each broken endpoint's error inline,
// the picker marking the networks that hold funds, and a network picked from
// the view. Ethereum and Solana are real development nodes; every other
// network points at a port that refuses connections. Needs TOLLVANE_BIN, a
// DISPLAY and the test peers' npm packages (tests/peers). With TOLLVANE_SHOTS
// set to a folder, it saves a screenshot of the view there.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { OWNER, PEERS_INSTALLED, SOL_OWNER, startPeers } from './peers.mjs';
import { saveShot } from './shots.mjs';
import { Driver, endWindow, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const SHOTS = process.env.TOLLVANE_SHOTS;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ' +
  'abandon about';
const REFUSED = 'http://127.0.0.1:9/';
const BROKEN = ['base', 'arbitrum', 'optimism', 'polygon', 'bsc', 'avalanche', 'sepolia',
  'base-sepolia', 'solana-devnet'];

describe('every network at a glance', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let peers;
  let driver;
  let session;
  let root;

  const js = (script, ...args) => session.execute(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0]).textContent', id);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  // The Assets table as read: group headings as ['#', name], rows as their cells' text.
  const table = () => js(`return Array.from(document.querySelectorAll('#assets tr:not(.skeleton)'))
    .map((tr) => tr.classList.contains('assets__group') ? ['#', tr.textContent]
      : Array.from(tr.querySelectorAll('span')).map((s) => s.textContent))`);
  const picker = () => js(`return Array.from(document.getElementById('network').options)
    .map((o) => [o.value, o.textContent, o.dataset.funds ?? null])`);
  const pick = (value) => js(`const select = document.getElementById('network');
    select.value = arguments[0]; select.dispatchEvent(new Event('change'));`, value);

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-portfolio-'));
    const stick = path.join(root, 'stick');
    fs.mkdirSync(stick);
    [peers, driver] = await Promise.all([startPeers(), Driver.start()]);
    const env = windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: peers.url,
      KEELBOX_RPC_SOLANA: peers.solana_url,
    });
    for (const id of BROKEN) env[`KEELBOX_RPC_${id.toUpperCase().replace('-', '_')}`] = REFUSED;
    session = await driver.newSession(BIN, env);
    await session.watchPage();
    const created = await session.invoke('create_wallet',
      { phrase: PHRASE, password: 'correct horse', mount: stick, recover: true });
    assert.equal(created.ok?.accounts?.[0]?.evm, OWNER, JSON.stringify(created));
    assert.equal((await session.invoke('add_token', { network: 'ethereum', address: peers.tokens.TUSD })).ok?.symbol, 'TUSD');
    // The page learns of the new wallet as it would after the wizard.
    await js('return refresh().then(loadAssets)');
  });

  after(() => endWindow({ session, driver, peers, root }));

  it('marks the networks that hold funds in the picker', async () => {
    await waitFor(async () => (await picker()).filter((o) => o[2] === 'true').length === 2,
      { timeout: 20000, what: 'the funds markers' });
    const options = await picker();
    assert.deepEqual(options[0], ['all', 'All networks', null]);
    assert.equal(options.length, 12);
    const marked = options.filter((o) => o[2] === 'true').map((o) => [o[0], o[1]]);
    assert.deepEqual(marked, [['ethereum', 'Ethereum \u00b7 funds'], ['solana', 'Solana \u00b7 funds']]);
    // Networks that could not be read are not called funded.
    assert.ok(options.filter((o) => BROKEN.includes(o[0])).every((o) => o[2] === 'false'));
  });

  it('lists every network\'s holdings, grouped, with errors inline', async () => {
    await pick('all');
    assert.equal(await text('account-net'), 'All networks');
    await waitFor(async () => (await text('account-balance')) === 'Funds on 2 networks',
      { timeout: 20000, what: 'the portfolio' });
    const rows = await table();
    const groups = rows.filter((r) => r[0] === '#').map((r) => r[1]);
    // Registry order: the funded networks and each broken one, none left out.
    assert.deepEqual(groups, ['Ethereum', 'Base', 'Arbitrum One', 'OP Mainnet', 'Polygon',
      'BNB Smart Chain', 'Avalanche C-Chain', 'Solana', 'Sepolia (testnet)',
      'Base Sepolia (testnet)', 'Solana Devnet']);
    const group = (name) => {
      const start = rows.findIndex((r) => r[0] === '#' && r[1] === name);
      const end = rows.findIndex((r, i) => i > start && r[0] === '#');
      return rows.slice(start + 1, end === -1 ? undefined : end);
    };
    // The built-in stablecoins have no contract on the development node: unreadable, so shown.
    assert.deepEqual(group('Ethereum'), [
      ['ETH', '1.284019', 'native'],
      ['USDC', 'unavailable', '0xa0b8…eb48'],
      ['USDT', 'unavailable', '0xdac1…1ec7'],
      ['TUSD', '1.234567', `${peers.tokens.TUSD.slice(0, 6)}…${peers.tokens.TUSD.slice(-4)}`],
    ]);
    assert.deepEqual(group('Solana'), [['SOL', '2', 'native']]);
    for (const name of ['Base', 'Solana Devnet']) {
      const [error] = group(name);
      assert.equal(error.length, 1);
      assert.match(error[0], /^Could not load: (eth_getBalance|getBalance): network error \(.*Couldn't connect to server\)$/);
    }
    assert.equal(await js('return document.getElementById("add-token").hidden'), true);
    assert.equal(await js('return document.getElementById("address").hidden'), true);
    if (SHOTS) await saveShot(session, SHOTS, 'all-networks');
  });

  it('asks for one network to receive, send or see activity', async () => {
    for (const tab of ['send', 'receive', 'activity']) {
      await session.click(`[data-tab=${tab}]`);
      assert.equal(await shown('pick-network'), true, tab);
      assert.equal(await js('return document.querySelector(`[data-view="${arguments[0]}"]`).hidden', tab), true);
    }
    await session.click('[data-tab=assets]');
    assert.equal(await shown('pick-network'), false);
  });

  it('opens a network from its heading', async () => {
    await session.click('#assets .assets__net[data-network=solana]');
    assert.equal(await js('return document.getElementById("network").value'), 'solana');
    assert.equal(await text('account-net'), 'Solana');
    await waitFor(async () => (await text('account-balance')) === '2 SOL', { timeout: 15000, what: 'the Solana balance' });
    assert.deepEqual(await table(), [['SOL', '2', 'native']]);
    assert.equal(await js('return document.getElementById("address").hidden'), false);
    assert.equal(await text('address-text'), `${SOL_OWNER.slice(0, 6)}…${SOL_OWNER.slice(-4)}`);
    await session.click('[data-tab=receive]');
    assert.equal(await shown('pick-network'), false);
    assert.equal(await js('return document.querySelector(\'[data-view="receive"]\').hidden'), false);
    await session.click('[data-tab=assets]');
  });
});

// A USDC-like SPL token sent through the window's form on the LiteSVM node:
// the token is offered with its balance, the review names its program and
// decimals and the account it creates for the recipient, and the recipient's
// new account holds exactly the amount. Needs TOLLVANE_BIN, a DISPLAY and the
// test peers' npm packages (tests/peers). With TOLLVANE_SHOTS set to a folder,
// it saves a screenshot of the review there.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { PEERS_INSTALLED, SOL_OWNER, rpc, startPeers } from './peers.mjs';
import { saveShot } from './shots.mjs';
import { Driver, endWindow, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const SHOTS = process.env.TOLLVANE_SHOTS;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ' +
  'abandon about';
const PASSWORD = 'correct horse';
// A wallet address nobody here holds tokens for.
const RECIPIENT = '4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T';

describe('a Solana token sent from the window', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let peers;
  let driver;
  let session;
  let root;
  let mint;

  const js = (script, ...args) => session.execute(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0]).textContent', id);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  const short = (m) => `${m.slice(0, 4)}\u2026${m.slice(-4)}`;

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-sol-token-'));
    const stick = path.join(root, 'stick');
    fs.mkdirSync(stick);
    [peers, driver] = await Promise.all([startPeers(), Driver.start()]);
    ({ mint } = await rpc(peers.solana_url, 'testing_createMint', [{ decimals: 6 }]));
    await rpc(peers.solana_url, 'testing_setTokenAccount', [{ owner: SOL_OWNER, mint, amount: '25000000' }]);
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: peers.url,
      KEELBOX_RPC_SOLANA: peers.solana_url,
    }));
    await session.watchPage();
    const created = await session.invoke('create_wallet',
      { phrase: PHRASE, password: PASSWORD, mount: stick, recover: true });
    assert.equal(created.ok?.accounts?.[0]?.sol, SOL_OWNER, JSON.stringify(created));
    assert.equal((await session.invoke('unlock', { password: PASSWORD })).ok?.unlocked, true);
    await js('return refresh()');
  });

  after(() => endWindow({ session, driver, peers, root }));

  it('offers the token with its balance on Solana', async () => {
    await js(`const select = document.getElementById('network');
      select.value = 'solana'; select.dispatchEvent(new Event('change'));`);
    await session.click('[data-tab=send]');
    await waitFor(async () => (await js(`return Array.from(document.getElementById('send-asset').options)
      .map((o) => o.textContent)`)).includes(`${short(mint)} · 25 available`),
    { timeout: 15000, what: 'the token among the assets' });
  });

  it('reviews, signs and lands the transfer with the recipient\'s new account', async () => {
    await js(`const s = document.getElementById('send-asset');
      s.value = arguments[0]; s.dispatchEvent(new Event('change'));`, mint);
    await session.sendKeys('#send-to', RECIPIENT);
    await session.sendKeys('#send-amount', '2.5');
    await session.click('#review-btn');
    await waitFor(() => shown('sheet'), { timeout: 15000, what: 'the review' });
    const rent = await rpc(peers.solana_url, 'getMinimumBalanceForRentExemption', [165]);
    const review = await js(`return Array.from(document.querySelectorAll('#review dt'))
      .map((dt) => [dt.textContent, dt.nextElementSibling.textContent])`);
    assert.equal(await text('sheet-title'), `2.5 ${short(mint)}`);
    assert.deepEqual(review.slice(3), [
      ['Asset', `${short(mint)} · ${mint}`],
      ['Program', 'SPL Token · 6 decimals'],
      ['Fee', '0.000005 SOL'],
      ['Creates the recipient\'s token account', `${(rent / 1e9).toString()} SOL`],
    ]);
    if (SHOTS) {
      await saveShot(session, SHOTS, 'solana-token-review', {
        ready: () => js('return !document.getElementById("sheet").hidden && !document.getElementById("confirm-btn").disabled'),
      });
    }

    await session.click('#confirm-btn');
    await waitFor(() => shown('sent'), { timeout: 20000, what: 'the sent line' });
    assert.match(await text('sent'), /^Sent · [1-9A-HJ-NP-Za-km-z]{64,88}$/);
    const held = await rpc(peers.solana_url, 'getTokenAccountsByOwner',
      [RECIPIENT, { mint }, { encoding: 'jsonParsed', commitment: 'confirmed' }]);
    assert.deepEqual(held.value.map((a) => a.account.data.parsed.info.tokenAmount.amount), ['2500000']);
  });
});

// Chain commands through the real window's bridge, against a real EVM
// development node. Needs TOLLVANE_BIN, a DISPLAY and the test peers' npm
// packages (tests/peers).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { OWNER, PEERS_INSTALLED, SOL_OWNER, rpc, startPeers } from './peers.mjs';
import { Driver, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ' +
  'abandon about';

describe('chain commands through the bridge', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let node;
  let driver;
  let session;
  let root;

  before(async () => {
    node = await startPeers();
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-chain-'));
    const stick = path.join(root, 'stick');
    fs.mkdirSync(stick);
    driver = await Driver.start();
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: node.url,
      KEELBOX_RPC_SOLANA: node.solana_url,
    }));
    await waitFor(() => session.execute('return !!window.tollvane'), { what: 'the bridge' });
    const created = await session.invoke('create_wallet',
      { phrase: PHRASE, password: 'correct horse', mount: stick, recover: true });
    assert.equal(created.ok?.accounts?.[0]?.evm, OWNER, JSON.stringify(created));
  });

  after(async () => {
    await session?.quit().catch(() => {});
    driver?.stop();
    node?.proc.stdin.end();
    if (root) await removeTree(root);
  });

  it('lists the eleven networks without endpoints', async () => {
    const { ok } = await session.invoke('get_networks');
    assert.equal(ok.length, 11);
    assert.deepEqual([ok[0].id, ok[7].id, ok[10].id], ['ethereum', 'solana', 'solana-devnet']);
    assert.ok(ok.every((n) => !('rpc_url' in n)));
  });

  it('adds tokens read from the chain and shows exact balances', async () => {
    const added = await session.invoke('add_token', { network: 'ethereum', address: node.tokens.TUSD });
    assert.deepEqual(added, { ok: { network: 'ethereum', address: node.tokens.TUSD, symbol: 'TUSD', decimals: 6 } });
    assert.equal((await session.invoke('add_token', { network: 'ethereum', address: node.tokens.MKR })).ok?.symbol, 'MKR');

    const { ok } = await session.invoke('get_balances', { network: 'ethereum', account: 0 });
    assert.equal(ok.address, OWNER);
    assert.deepEqual(ok.assets.map((a) => [a.symbol, a.amount, a.error]), [
      ['ETH', '1.284019', null],
      ['USDC', '?', 'short ABI word'],
      ['USDT', '?', 'short ABI word'],
      ['TUSD', '1.234567', null],
      ['MKR', '3', null],
    ]);
  });

  it('passes the command errors through verbatim', async () => {
    assert.equal((await session.invoke('add_token', { network: 'solana', address: node.tokens.TUSD })).error,
      'custom tokens are only for EVM networks (Solana tokens are detected automatically)');
    assert.equal((await session.invoke('add_token', { network: 'ethereum', address: OWNER })).error,
      'no contract at that address on Ethereum');
    assert.equal((await session.invoke('get_balances', { network: 'ethereum', account: 3 })).error,
      'no account with index 3');
  });

  it('prepares, confirms and lands a send', async () => {
    const to = '0x' + '5a'.repeat(20);
    const locked = await session.invoke('prepare_send',
      { network: 'ethereum', account: 0, to, amount: '0.25', token: null });
    assert.equal((await session.invoke('confirm_send', { id: locked.ok.id })).error,
      'Signing is locked. Plug in your USB and unlock.');

    assert.equal((await session.invoke('unlock', { password: 'correct horse' })).ok?.unlocked, true);
    const prepared = await session.invoke('prepare_send',
      { network: 'ethereum', account: 0, to, amount: '0.25', token: null });
    assert.equal(prepared.ok.review.amount, '0.25');
    assert.ok(Number.isSafeInteger(prepared.ok.id));
    const sent = await session.invoke('confirm_send', { id: prepared.ok.id });
    assert.match(sent.ok?.hash ?? JSON.stringify(sent), /^0x[0-9a-f]{64}$/);
    const receipt = await rpc(node.url, 'eth_getTransactionReceipt', [sent.ok.hash]);
    assert.equal(receipt.status, '0x1');
    assert.equal(BigInt(await rpc(node.url, 'eth_getBalance', [to, 'latest'])), 250000000000000000n);
  });

  it('sends SOL', async () => {
    const to = '4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T';
    const prepared = await session.invoke('prepare_send',
      { network: 'solana', account: 0, to, amount: '1', token: '' });
    assert.equal(prepared.ok?.review?.fee, '0.000005', JSON.stringify(prepared));
    const sent = await session.invoke('confirm_send', { id: prepared.ok.id });
    assert.match(sent.ok?.hash ?? JSON.stringify(sent), /^[1-9A-HJ-NP-Za-km-z]{64,88}$/);
    const balance = await rpc(node.solana_url, 'getBalance', [to, { commitment: 'confirmed' }]);
    assert.equal(balance.value, 1000000000);
    const { ok } = await session.invoke('get_balances', { network: 'solana', account: 0 });
    assert.equal(ok.assets[0].amount, '0.999995');
  });
});

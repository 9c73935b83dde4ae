// Markup that reaches the page from outside is shown as text in the real
// window: an account name, the stick's folder name and error texts from nodes
// (a real contract's revert reason, a JSON-RPC error message), each written as
// an image with an inline handler. None may create an element or run script.
// Needs TOLLVANE_BIN, a DISPLAY and the test peers' npm packages (tests/peers).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { OWNER, PEERS_INSTALLED, startPeers } from './peers.mjs';
import { Driver, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'correct horse';
const NAME = '<img src=x onerror="window.__pwned=1">Savings</b>';
// A folder name cannot hold "/", so no closing tags here.
const FOLDER = '<img src=x onerror="window.__pwned=1">Stick<b>';
// What misbehaving_server.py puts in the JSON-RPC error of /error-markup.
const NODE_MESSAGE = '<img src=x onerror="window.__pwned=1">node <b>down</b>';
const RECIPIENT = '0x1111111111111111111111111111111111111111';

describe('markup from outside shown as text', { skip: !fs.existsSync(PEERS_INSTALLED) && 'test peers not installed' }, () => {
  let peers;
  let driver;
  let session;
  let root;
  let stick;

  const js = (script, ...args) => session.execute(script, ...args);
  const shown = (id) => js('return !document.getElementById(arguments[0]).hidden', id);
  // Text and element children of what the selector finds, in page order.
  const texts = (css) => js(`return Array.from(document.querySelectorAll(arguments[0]))
    .map((e) => [e.textContent, e.children.length])`, css);
  const lastToast = () => js(`const t = document.getElementById('toast');
    return [t.textContent, t.children.length, t.classList.contains('is-err')]`);
  const pickNetwork = (id) => js(`const select = document.getElementById('network');
    select.value = arguments[0]; select.dispatchEvent(new Event('change'));`, id);

  async function watchErrors() {
    await js(`window.__errors = [];
      window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__errors.push('rejection: ' + String(e.reason)));`);
  }

  // Elements the markup would have made, and whether its handler ran. The
  // page's own images are the brand marks, its own <b> elements have ids.
  async function assertNothingMade() {
    assert.deepEqual(await js(`return {
      made: document.querySelectorAll('img:not(.mark), b:not([id]), [onerror]').length,
      pwned: typeof window.__pwned,
      errors: window.__errors,
    }`), { made: 0, pwned: 'undefined', errors: [] });
  }

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-markup-'));
    stick = path.join(root, FOLDER);
    fs.mkdirSync(stick);
    [peers, driver] = await Promise.all([startPeers('--markup', OWNER), Driver.start()]);
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      KEELBOX_RPC_ETHEREUM: peers.url,
      KEELBOX_RPC_BASE: `${peers.misbehaving_url}/error-markup`,
    }));
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the page' });
    await watchErrors();
    await waitFor(() => shown('setup'), { what: 'the wizard' });
  });

  after(async () => {
    await session?.quit().catch(() => {});
    driver?.stop();
    peers?.proc.stdin.end();
    if (root) await removeTree(root);
  });

  it('lists the stick whose folder is named with markup as text', async () => {
    await waitFor(() => js('return document.querySelectorAll("#volumes .volume").length === 1'),
      { what: 'the volume list' });
    await session.click('#volumes .volume');
    await waitFor(() => js('return document.querySelector(".volume[aria-checked=true]") !== null'),
      { what: 'the pick' });
    assert.deepEqual(await texts('.volume__name, .volume__path, #explain-mount'),
      [['TEST-MOUNT', 0], [stick, 0], [stick, 0]]);
    await assertNothingMade();
  });

  it('shows an account name written as markup as text', async () => {
    const created = await session.invoke('create_wallet', { phrase: PHRASE, password: PASSWORD, mount: stick, recover: true });
    assert.equal(created.ok?.has_vault, true, JSON.stringify(created));
    assert.equal((await session.invoke('unlock', { password: PASSWORD })).ok?.unlocked, true);
    const renamed = await session.invoke('rename_account', { index: 0, name: NAME });
    assert.equal(renamed.ok?.accounts[0].name, NAME);
    // The page as it opens on a wallet with that name, unlocked with that stick.
    await js('location.reload()');
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the reloaded page' });
    await watchErrors();
    await waitFor(() => js('return document.documentElement.dataset.lock === "unlocked"'),
      { what: 'the unlocked wallet' });
    await waitFor(async () => (await texts('#account-name'))[0][0] === NAME, { what: 'the account name' });

    assert.deepEqual(await texts('.acct__name'), [[NAME, 0]]);
    assert.deepEqual(await texts('#account-name'), [[NAME, 0]]);
    assert.deepEqual(await texts('#port-where'), [[`Stick connected · ${FOLDER}`, 0]]);
    const [[receive, receiveKids]] = await texts('#receive-label');
    assert.equal(receive.endsWith(` · ${NAME}`), true, receive);
    assert.equal(receiveKids, 0);
    const [[line, lineKids]] = await texts('#lockline');
    assert.equal(line.startsWith(`Signing is unlocked while ${FOLDER} stays`), true, line);
    assert.equal(lineKids, 0);
    await assertNothingMade();
  });

  it('shows a node\'s error texts written as markup as text', async () => {
    // A real contract reverting with markup: the add-token toast.
    await session.sendKeys('#token-addr', peers.revert_token);
    await session.click('#add-token button[type=submit]');
    const reverted = `eth_call: Error: VM Exception while processing transaction: reverted with reason string '${peers.revert_reason}'`;
    await waitFor(async () => (await lastToast())[0] === reverted, { timeout: 20000, what: 'the revert toast' });
    assert.deepEqual(await lastToast(), [reverted, 0, true]);
    await assertNothingMade();

    // A node answering the balance with a JSON-RPC error: the balances table.
    await pickNetwork('base');
    const failed = `Could not load balances: eth_getBalance: ${NODE_MESSAGE}`;
    await waitFor(async () => (await texts('#assets .asset__addr'))[0]?.[0] === failed,
      { timeout: 20000, what: 'the balances error' });
    assert.deepEqual(await texts('#assets td'), [[failed, 1]]);
    assert.deepEqual(await texts('#assets .asset__addr'), [[failed, 0]]);
    await assertNothingMade();
  });

  it('shows the name and the stick as text in the review', async () => {
    await pickNetwork('ethereum');
    await session.click('[data-tab=send]');
    await waitFor(() => shown('send-form'), { what: 'the send form' });
    await waitFor(() => js('return document.getElementById("send-asset").options.length > 0'),
      { timeout: 20000, what: 'the assets to send' });
    await session.sendKeys('#send-to', RECIPIENT);
    await session.sendKeys('#send-amount', '0.01');
    await session.click('#review-btn');
    await waitFor(() => shown('sheet'), { timeout: 20000, what: 'the review' });
    const [[from, fromKids]] = await texts('#review dd');
    // The name, a line break, then the grouped address.
    assert.equal(from.startsWith(NAME), true, from);
    assert.equal(fromKids, 1);
    assert.deepEqual(await texts('#sheet-stick-name'), [[`Signs with ${FOLDER}`, 0]]);
    await assertNothingMade();
    assert.equal((await session.invoke('cancel_send')).ok, null);
  });
});

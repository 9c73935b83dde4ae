// The interface page in the real window: the setup wizard driven by clicks,
// the wallet screen's lock states, the send form's exact amount checks and the
// review sheet. Needs TOLLVANE_BIN and a DISPLAY. With TOLLVANE_SHOTS set to a
// folder, it also saves a screenshot of the wizard's and the wallet's screens
// there; the send form and the review here show made-up balances, so they are
// not pictured.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { saveShot } from './shots.mjs';
import { Driver, removeTree, waitFor, windowEnv } from './webdriver.mjs';

const BIN = process.env.TOLLVANE_BIN;
const SHOTS = process.env.TOLLVANE_SHOTS;
const PASSWORD = 'correct horse';
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';

describe('the interface', () => {
  let driver;
  let session;
  let root;
  let stick;

  const js = (script, ...args) => session.execute(script, ...args);
  const click = (id) => js('document.getElementById(arguments[0]).click()', id);
  const text = (id) => js('return document.getElementById(arguments[0]).textContent', id);
  const hidden = (id) => js('return document.getElementById(arguments[0]).hidden', id);
  const type = (id, value) => js(`
    const input = document.getElementById(arguments[0]);
    input.value = arguments[1];
    input.dispatchEvent(new Event('input', { bubbles: true }));`, id, value);
  const lastToast = () => js(`const t = document.getElementById('toast');
    return [t.textContent, t.classList.contains('is-err')]`);
  const shot = (name, options) => SHOTS && saveShot(session, SHOTS, name, options);

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tollvane-e2e-ui-'));
    stick = path.join(root, 'STICK');
    fs.mkdirSync(stick);
    driver = await Driver.start();
    session = await driver.newSession(BIN, windowEnv(root, {
      KEELBOX_HOME: path.join(root, 'home'),
      KEELBOX_TEST_MOUNT: stick,
      // No reachable endpoints: balances fail fast and show in the table.
      KEELBOX_RPC_ETHEREUM: 'http://127.0.0.1:9',
    }));
    await waitFor(() => js('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the page' });
    // Collect script errors from here on.
    await js(`window.__errors = [];
      window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__errors.push('rejection: ' + String(e.reason)));`);
    await waitFor(() => js('return !document.getElementById("setup").hidden'), { what: 'the wizard' });
  });

  after(async () => {
    await session?.quit().catch(() => {});
    driver?.stop();
    await removeTree(root);
  });

  it('computes exact decimals and address layouts', async () => {
    const cases = await js(`return {
      cmp: [['1.50', '1.5'], ['010', '9.99'], ['0.3', '0.10'], ['250', '1.284019'], ['.5', '0.50'], ['5.', '5']]
        .map(([a, b]) => cmpDec(a, b)),
      sub: [['1.284019', '1.284019'], ['0.3', '0.10'], ['250', '1.284019'], ['3', '0.000001'], ['10', '10']]
        .map(([a, b]) => subDec(a, b)),
      short: [short('0x9858EfFD232B4033E47d90003D41EC34EcaEda94'), short('0123456789abcdef')],
      evm: grouped('0x9858EfFD232B4033E47d90003D41EC34EcaEda94'),
      sol: grouped('HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk'),
    }`);
    assert.deepEqual(cases.cmp, [0, 1, 1, 1, 0, 0]);
    assert.deepEqual(cases.sub, ['0', '0.2', '248.715981', '2.999999', '0']);
    assert.deepEqual(cases.short, ['0x9858…da94', '0123456789abcdef']);
    assert.equal(cases.evm, '0x 9858 EfFD 232B 4033 E47d\n9000 3D41 EC34 EcaE da94');
    assert.equal(cases.sol, 'HAgk 14Jp MQLg t6rV\ngv7c BQFJ WFto 5Dqx\ni472 uT3D Kpqk');
  });

  it('never creates a wallet from a drawn phrase whose words were not checked', async () => {
    await waitFor(() => js('return document.querySelectorAll("#volumes .volume").length === 1'),
      { what: 'the volume list' });
    await js('document.querySelector("#volumes .volume").click()');
    await waitFor(() => js('return !document.getElementById("to-2").disabled'), { what: 'the pick' });
    const visibleBack = 'return Array.from(document.querySelectorAll("[data-pane=\'2\'] [data-back]"))'
      + '.find((b) => b.offsetParent !== null).click()';
    // Draw a phrase, go back, recover instead, reach the password step.
    await click('to-2');
    await waitFor(() => js('return document.querySelectorAll("#phrase li").length === 12'), { what: 'the phrase' });
    await js(visibleBack);
    await click('tab-recover');
    assert.equal(await js('return ui.setup.phrase'), null);
    await click('to-2');
    await type('recover-input', PHRASE);
    await click('to-3-recover');
    assert.equal(await js('return ui.setup.step'), 3);
    // Switching to a new wallet now starts its phrase step afresh.
    await click('tab-create');
    await waitFor(() => js('return document.querySelectorAll("#phrase li").length === 12'), { what: 'a new phrase' });
    assert.deepEqual(await js(`return [ui.setup.step, ui.setup.checked, document.getElementById('recover-input').value,
      document.querySelector('.step[data-step="2"]').classList.contains('is-done'),
      document.querySelector('[data-phase=show]').hidden]`), [2, false, '', false, false]);
    // Even reached by another path, the password step does not create it unchecked.
    await js('setStep(3)');
    await type('pw1', PASSWORD);
    await type('pw2', PASSWORD);
    await click('create-btn');
    await waitFor(() => js('return ui.setup.step === 2'), { what: 'the phrase step again' });
    assert.deepEqual(await lastToast(), ['Write down your phrase and check two of its words first.', true]);
    assert.equal((await session.invoke('get_status', {})).ok?.has_vault, false);
    // As a new visitor finds it.
    await js(`clearPhrase(); ui.setup.mount = null; renderVolumes(); setStep(1);
      for (const id of ['pw1', 'pw2']) document.getElementById(id).value = '';
      hideToast();`);
  });

  it('walks the wizard from stick to wallet, checking each gate', async () => {
    // Step 1: the test stick is listed; Continue waits for a pick.
    await waitFor(() => js('return document.querySelectorAll("#volumes .volume").length === 1'),
      { what: 'the volume list' });
    assert.equal(await js('return document.getElementById("to-2").disabled'), true);
    assert.match(await js('return document.querySelector(".volume__tag").textContent'), /^No key yet/);
    await shot('setup-1');
    await js('document.querySelector("#volumes .volume").click()');
    await waitFor(() => js('return document.querySelector(".volume[aria-checked=true]") !== null'),
      { what: 'the pick' });
    assert.equal(await js('return document.getElementById("to-2").disabled'), false);
    assert.equal(await text('explain-mount'), stick);

    // Step 2: twelve words, two ascending distinct positions, the tick gates Continue.
    await click('to-2');
    await waitFor(() => js('return document.querySelectorAll("#phrase li").length === 12'), { what: 'the phrase' });
    const first = await js('return ui.setup.phrase');
    await js('document.querySelector("[data-words=\'12\']").click()');
    await waitFor(() => js('return ui.setup.phrase !== arguments[0]', first), { what: 'a new phrase' });
    const [a, b] = await js('return ui.setup.confirm');
    assert.ok(a < b, `positions ${a}, ${b}`);
    assert.equal(await js('return document.getElementById("to-check").disabled'), true);
    await shot('setup-2');
    await js('const box = document.getElementById("wrote-it"); box.click();');
    await click('to-check');
    assert.equal(await js('return document.querySelector("[data-phase=check]").hidden'), false);

    // A wrong word is refused; upper case with spaces around it matches.
    const words = (await js('return ui.setup.phrase')).split(' ');
    await type('cw1', 'zzzz');
    await type('cw2', `  ${words[b].toUpperCase()} `);
    await click('to-3');
    assert.deepEqual(await lastToast(), ['Those words do not match your phrase. Check your paper.', true]);
    assert.equal(await text('cw1-msg'), `That is not word ${a + 1}`);
    assert.equal(await text('cw2-msg'), 'Matches');
    await type('cw1', words[a]);
    await click('to-3');
    assert.equal(await js('return ui.setup.step'), 3);

    // Step 3: password rules, then the wallet.
    for (const [pw1, pw2, message] of [
      ['seven77', 'seven77', 'Use at least 8 characters.'],
      [PASSWORD, 'correct hoarse', 'The passwords do not match.'],
    ]) {
      await type('pw1', pw1);
      await type('pw2', pw2);
      await click('create-btn');
      assert.deepEqual(await lastToast(), [message, true]);
      assert.equal(await js('return ui.status.has_vault'), false);
    }
    await shot('setup-3', { toast: true });
    await type('pw2', PASSWORD);
    await click('create-btn');
    await waitFor(() => js('return !document.getElementById("wallet").hidden'),
      { timeout: 20000, what: 'the wallet screen' });
    assert.deepEqual(await lastToast(), ['Wallet created and paired. Keep your phrase safe.', false]);
    assert.deepEqual(await js(`return [ui.setup.phrase, document.getElementById('pw1').value,
      document.getElementById('phrase').children.length]`), [null, '', 0]);
  });

  it('refuses a recovery text of the wrong length', async () => {
    const message = await js(`
      document.getElementById('recover-input').value = 'one two three four five six seven eight nine ten eleven twelve thirteen';
      document.getElementById('to-3-recover').click();
      const msg = document.getElementById('toast').textContent;
      document.getElementById('recover-input').value = '';
      return msg;`);
    assert.equal(message, 'A recovery phrase has 12, 15, 18, 21 or 24 words. This one has 13.');
    // Every length the standard allows goes on to the password step.
    for (const count of [15, 18, 21]) {
      const step = await js(`const before = ui.setup.step;
        ui.setup.step = 2;
        document.getElementById('recover-input').value = Array(arguments[0]).fill('abandon').join(' ');
        document.getElementById('to-3-recover').click();
        const reached = ui.setup.step;
        document.getElementById('recover-input').value = '';
        setStep(before);
        return reached;`, count);
      assert.equal(step, 3, `${count} words`);
    }
    // The refusal is long enough to stay until dismissed.
    await session.click('#toast-close');
    assert.equal(await js('return document.getElementById("toast").classList.contains("is-on")'), false);
  });

  it('shows the locked wallet in the night theme, then unlocks into paper', async () => {
    await waitFor(() => js('return document.getElementById("port").dataset.usb === "present"'),
      { timeout: 5000, what: 'the stick in the port' });
    assert.equal(await js('return document.documentElement.dataset.lock'), 'locked');
    assert.equal(await text('port-where'), 'Stick connected · STICK');
    assert.equal(await text('lockline'),
      'STICK is connected. Enter your password to unlock signing. Balances are always visible.');
    assert.equal(await hidden('unlock-form'), false);
    assert.equal(await hidden('send-form'), true);
    await waitFor(() => js('return /Could not load balances: /.test(document.getElementById("assets").textContent)'),
      { timeout: 15000, what: 'the failed balance row' });
    await shot('wallet-locked');

    // A wrong password shakes the form and keeps the text.
    await type('unlock-pw', 'wrong password');
    await js('document.querySelector("#unlock-form button[type=submit]").click()');
    await waitFor(() => js('return document.getElementById("unlock-pw").getAttribute("aria-invalid") === "true"'),
      { timeout: 20000, what: 'the refusal' });
    assert.equal(await js('return document.getElementById("unlock-form").classList.contains("is-shake")'), true);
    assert.equal(await js('return document.getElementById("unlock-pw").value'), 'wrong password');
    assert.equal((await lastToast())[1], true);

    await type('unlock-pw', PASSWORD);
    await js('document.querySelector("#unlock-form button[type=submit]").click()');
    await waitFor(() => js('return document.documentElement.dataset.lock === "unlocked"'),
      { timeout: 20000, what: 'the unlock' });
    assert.equal(await js('return document.getElementById("unlock-pw").value'), '');
    assert.equal(await text('port-state'), 'Signing unlocked');
    assert.deepEqual(await js(`return ['unlock-form', 'lock-btn', 'add-account', 'send-lock', 'send-form']
      .map((id) => document.getElementById(id).hidden)`), [true, false, false, true, false]);
    await shot('wallet-unlocked');
  });

  it('adds an account and draws the receive QR code', async () => {
    await type('new-account-name', 'Savings');
    await js('document.querySelector("#add-account button").click()');
    await waitFor(() => js('return document.querySelectorAll("#accounts .acct").length === 2'),
      { what: 'the second account' });
    await waitFor(() => js('return document.getElementById("account-name").textContent === "Savings"'),
      { what: 'the new account selected' });
    await js('document.querySelector("[data-tab=receive]").click()');
    // The QR library loads on the first visit to the tab.
    await waitFor(() => js('return document.querySelector("#qr svg") !== null'), { what: 'the QR code' });
    const qr = await js(`const svg = document.querySelector('#qr svg');
      const n = window.qrcode(0, 'M'); n.addData(ui.status.accounts[1].evm); n.make();
      return [svg.getAttribute('viewBox'), n.getModuleCount(), document.getElementById('address').hidden]`);
    assert.equal(qr[0], `-2 -2 ${qr[1] + 4} ${qr[1] + 4}`);
    assert.equal(qr[2], true, 'the header address hides on the Receive tab');
    // Made from the phrase on this computer: nothing asks to confirm the address.
    assert.equal(await hidden('receive-unverified'), true);
    await shot('wallet-receive');
  });

  it('checks amounts exactly and opens a review with an acknowledged burn', async () => {
    await js('document.querySelector("[data-tab=send]").click()');
    // Balance rows as the portfolio would give them.
    await js(`ui.assets = [
      { symbol: 'ETH', amount: '1.284019', address: '' },
      { symbol: 'USDC', amount: '0.3', address: '0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48' },
      { symbol: 'BAD', amount: '0', address: '0x1111111111111111111111111111111111111111', error: 'x' }];
      renderSendAssets();`);
    assert.equal(await js('return document.getElementById("send-asset").options.length'), 2);

    const amount = async (value, to = '0x000000000000000000000000000000000000dEaD') => {
      await type('send-to', to);
      await type('send-amount', value);
      return js(`return [document.getElementById('amount-hint').textContent,
        document.getElementById('sum-left-label').textContent, document.getElementById('sum-left').textContent,
        document.getElementById('review-btn').disabled]`);
    };
    for (const bad of ['1e3', '-1', '1,5', '1.2.3']) {
      assert.deepEqual((await amount(bad))[0], 'Enter a number, like 0.25', bad);
    }
    assert.deepEqual(await amount('250'),
      ['250 is more than the 1.284019 ETH available', 'Short by', '248.715981 ETH', true]);
    assert.deepEqual(await amount('1.284019'), ['1.284019 ETH available', 'Left in wallet', '0 ETH', false]);
    assert.deepEqual(await amount('5.'), ['5. is more than the 1.284019 ETH available', 'Short by', '3.715981 ETH', true]);
    assert.equal((await amount('.5', ''))[3], true, 'an empty recipient keeps Review disabled');
    await js(`const s = document.getElementById('send-asset'); s.value = s.options[1].value;
      s.dispatchEvent(new Event('change'));`);
    assert.deepEqual(await amount('0.10'), ['0.3 USDC available', 'Left in wallet', '0.2 USDC', false]);

    await js(`ui.pendingId = 7; openSheet({ amount: '0.10', asset: 'USDC',
      asset_address: '0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48',
      from: ui.status.accounts[1].evm, to: '0x000000000000000000000000000000000000dEaD',
      network_name: 'Ethereum', chain_id: 1, fee: '0.000042', fee_symbol: 'ETH',
      warnings: ['Recipient is a BURN address. Funds sent there are lost forever.', 'You are sending to yourself.'] });`);
    const sheet = await js(`return {
      titles: Array.from(document.querySelectorAll('.warn')).map((w) => [w.className, w.querySelector('.warn__title').textContent]),
      label: document.querySelector('#confirm-btn .btn__text').textContent,
      danger: document.getElementById('confirm-btn').classList.contains('btn--danger'),
      disabled: document.getElementById('confirm-btn').disabled,
      ack: document.getElementById('ack-text').textContent,
      focus: document.activeElement.id,
      network: document.querySelectorAll('#review dd')[2].textContent,
    }`);
    assert.deepEqual(sheet, {
      titles: [['warn warn--hard', 'This is a burn address.'], ['warn', 'Heads up.']],
      label: 'Burn 0.10 USDC',
      danger: true,
      disabled: true,
      ack: 'I understand 0.10 USDC will be destroyed',
      focus: 'ack-box',
      network: 'Ethereum · chain id 1',
    });
    await js('document.getElementById("ack-box").click()');
    assert.equal(await js('return document.getElementById("confirm-btn").disabled'), false);

    // Escape cancels once and closes; a second Escape does nothing.
    await js(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));`);
    assert.deepEqual(await js('return [document.getElementById("sheet").hidden, ui.pendingId]'), [true, null]);
  });

  it('locks again into the night theme without a script error', async () => {
    await click('lock-btn');
    await waitFor(() => js('return document.documentElement.dataset.lock === "locked"'), { what: 'the lock' });
    assert.equal(await hidden('send-form'), true);
    assert.deepEqual(await js('return window.__errors'), []);
  });
});

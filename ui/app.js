'use strict';
// Tollvane's interface. Everything the page does goes through the window
// shell's bridge, `window.tollvane`. Text that comes from outside (chain data,
// addresses, volume names, account names, error messages) is only ever
// inserted as text, never parsed as markup.

// ---------------------------------------------------------------- state

const NETWORK_KEY = 'tollvane.network';
// The picker's first entry: every network's holdings at once.
const ALL_NETWORKS = 'all';

function storedNetwork() {
  try {
    return window.localStorage.getItem(NETWORK_KEY) || 'ethereum';
  } catch {
    return 'ethereum';
  }
}

const ui = {
  status: null,
  networks: [],
  account: 0,
  // The network that receiving, sending and activity use; with `overview` set
  // the picker shows "All networks" and the Assets tab every network's holdings.
  network: storedNetwork(),
  overview: false,
  // Ids of the networks where the account holds something, from get_portfolio.
  funded: new Set(),
  fundedKey: null,
  tab: 'assets',
  assets: [],
  // Whether `assets` are being read, were read, or could not be read.
  assetsState: 'loading',
  // Which network/account `assets` belong to, and when they were read.
  assetsKey: null,
  assetsAt: 0,
  pendingId: null,
  review: null,
  reviewAccount: 0,
  // Whether the review came from the send form, which a send then empties.
  reviewFromForm: false,
  // A review is being prepared: the account and network stay put.
  preparing: false,
  // The transfer the sheet follows once sent: {network, account, hash}.
  sent: null,
  // Network and account of the list on the Activity tab.
  activityKey: null,
  // True while confirm_send runs; confirmRuns counts the confirmations started.
  signing: false,
  confirmRuns: 0,
  // `checked`: the drawn phrase's word check passed in this visit; nothing
  // else lets a new wallet be created from it.
  setup: { step: 1, mode: 'create', mount: null, phrase: null, checked: false, words: 12, confirm: [], volumes: [] },
  // "<network>/<address>" of the tokens the user added, which can be removed.
  customTokens: new Set(),
  // Where keyboard focus goes back to when the review sheet closes.
  sheetReturn: null,
  // True while an account's name field is open.
  renaming: false,
};

let assetsRequest = 0;
let portfolioRequest = 0;
let activityRequest = 0;
let sentRequest = 0;

// ---------------------------------------------------------------- helpers

const $ = (id) => document.getElementById(id);
const $$ = (selector, root = document) => Array.from(root.querySelectorAll(selector));

function el(tag, props, ...kids) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (key === 'class') node.className = value;
    else if (key === 'style') node.style.cssText = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (value !== undefined && value !== null && value !== false) {
      node.setAttribute(key, value === true ? '' : String(value));
    }
  }
  for (const kid of kids.flat()) {
    if (kid === null || kid === undefined || kid === false) continue;
    node.append(typeof kid === 'string' ? document.createTextNode(kid) : kid);
  }
  return node;
}

let toastTimer = null;
// Errors that carry a node's or the system's words (long, or a chain of
// "context: reason") stay until dismissed, and their text can be selected;
// short ones fade like any message.
function toast(text, err = false) {
  const box = $('toast');
  const message = String(text);
  const sticky = !!err && (message.length > 48 || message.includes(': '));
  box.textContent = message;
  box.classList.toggle('is-err', !!err);
  box.classList.toggle('is-sticky', sticky);
  box.classList.add('is-on');
  $('toast-close').hidden = !sticky;
  clearTimeout(toastTimer);
  if (!sticky) toastTimer = setTimeout(hideToast, err ? 5200 : 2600);
}

function hideToast() {
  clearTimeout(toastTimer);
  $('toast').classList.remove('is-on', 'is-sticky');
  $('toast-close').hidden = true;
}

function call(command, args) {
  return window.tollvane.invoke(command, args).catch((error) => {
    toast(String(error), true);
    throw error;
  });
}

// While `fn` runs the button is disabled and, given a label, says what is
// happening; `controls` (the step's inputs, Back, the mode tabs) are disabled
// too, so nothing changes under a running request.
async function busy(button, fn, { label = null, controls = [] } = {}) {
  const text = button.querySelector('.btn__text') || button;
  const idle = text.textContent;
  const held = controls.filter((control) => control && !control.disabled);
  button.classList.add('is-busy');
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  if (label) {
    text.textContent = label;
    button.classList.add('is-said');
  }
  for (const control of held) control.disabled = true;
  try {
    return await fn();
  } finally {
    button.classList.remove('is-busy');
    button.disabled = false;
    button.removeAttribute('aria-busy');
    button.classList.remove('is-said');
    if (label) text.textContent = idle;
    for (const control of held) control.disabled = false;
  }
}

// Arrow keys, Home and End move through a radio group or tab list and choose
// the item they land on; Tab enters the group at the chosen item only.
function bindArrows(container, selector) {
  container.addEventListener('keydown', (event) => {
    const items = $$(selector, container).filter((item) => !item.disabled && !item.hidden);
    const at = items.indexOf(document.activeElement);
    if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const steps = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
    let next;
    if (event.key in steps) next = (at + steps[event.key] + items.length) % items.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = items.length - 1;
    else return;
    event.preventDefault();
    const target = items[next];
    target.focus();
    target.click();
    // The click may have rendered the group anew.
    if (!target.isConnected) focusChosen(container, selector);
  });
}

function chosenItem(container, selector) {
  const items = $$(selector, container);
  return items.find((item) => ['aria-checked', 'aria-selected'].some((attr) => item.getAttribute(attr) === 'true'))
    || items[0] || null;
}

// Only the chosen item of a group is in the Tab order.
function rove(container, selector) {
  const chosen = chosenItem(container, selector);
  for (const item of $$(selector, container)) item.tabIndex = item === chosen ? 0 : -1;
}

function focusChosen(container, selector) {
  const chosen = chosenItem(container, selector);
  if (chosen) chosen.focus();
}

// Enter in any of `inputs` presses `button`.
function enterPresses(inputs, button) {
  for (const input of inputs) {
    input.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.isComposing) return;
      event.preventDefault();
      if (!button.disabled) button.click();
    });
  }
}

// Show/Hide next to each password field.
function bindPasswordToggles() {
  for (const toggle of $$('.pw__toggle')) {
    toggle.addEventListener('click', () => {
      const input = $(toggle.getAttribute('aria-controls'));
      const show = input.type === 'password';
      input.type = show ? 'text' : 'password';
      toggle.textContent = show ? 'Hide' : 'Show';
      input.focus();
    });
  }
}

// Typed passwords are hidden again whenever they leave the screen or are used.
function hidePasswords() {
  for (const toggle of $$('.pw__toggle')) {
    $(toggle.getAttribute('aria-controls')).type = 'password';
    toggle.textContent = 'Show';
  }
}

// A text field disabled while it had the focus (by busy) can keep its caret,
// and the caret's blink (a repaint twice a second), after its form is gone:
// drop the focus and the selection when a form leaves the screen.
function dropCaret() {
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  document.getSelection()?.removeAllRanges();
}

const short = (address) => {
  const text = String(address ?? '');
  return text.length > 16 ? `${text.slice(0, 6)}…${text.slice(-4)}` : text;
};

// Address split into groups of four, in rows joined by line breaks.
function grouped(address) {
  const text = String(address ?? '');
  const evm = text.startsWith('0x');
  const body = evm ? text.slice(2) : text;
  const perRow = evm ? 5 : 4;
  const groups = body.match(/.{1,4}/g) || [];
  const rows = [];
  for (let i = 0; i < groups.length; i += perRow) rows.push(groups.slice(i, i + perRow).join(' '));
  if (evm && rows.length) rows[0] = `0x ${rows[0]}`;
  return rows.join('\n');
}

const net = () => ui.networks.find((n) => n.id === ui.network) || ui.networks[0] || null;

function acct() {
  const accounts = (ui.status && ui.status.accounts) || [];
  return accounts.find((a) => a.index === ui.account) || accounts[0] || null;
}

const addressFor = (account, network) =>
  (!account ? '' : network && network.kind === 'evm' ? account.evm : account.sol);

function stickName() {
  const mount = ui.status && ui.status.usb_mount;
  if (!mount) return 'your stick';
  const parts = String(mount).split(/[\\/]/).filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : 'your stick';
}

// Exact comparison of two non-negative decimal strings: 1, 0 or -1.
function cmpDec(a, b) {
  const split = (v) => {
    const [whole = '', frac = ''] = String(v).trim().split('.');
    return [whole.replace(/^0+(?=\d)/, '') || '0', frac.replace(/0+$/, '')];
  };
  const [aw, af] = split(a);
  const [bw, bf] = split(b);
  if (aw.length !== bw.length) return aw.length > bw.length ? 1 : -1;
  if (aw !== bw) return aw > bw ? 1 : -1;
  const len = Math.max(af.length, bf.length);
  const ap = af.padEnd(len, '0');
  const bp = bf.padEnd(len, '0');
  if (ap === bp) return 0;
  return ap > bp ? 1 : -1;
}

// Exact a − b of two non-negative decimal strings, b not larger than a.
function subDec(a, b) {
  const parts = (v) => {
    const [whole = '', frac = ''] = String(v).trim().split('.');
    return [whole, frac];
  };
  const [aw, af] = parts(a);
  const [bw, bf] = parts(b);
  const d = Math.max(af.length, bf.length);
  const big = (whole, frac) => BigInt(whole || '0') * 10n ** BigInt(d) + BigInt(frac.padEnd(d, '0') || '0');
  const r = big(aw, af) - big(bw, bf);
  if (d === 0) return r.toString();
  const digits = r.toString().padStart(d + 1, '0');
  const text = `${digits.slice(0, -d)}.${digits.slice(-d)}`.replace(/0+$/, '').replace(/\.$/, '');
  return text || '0';
}

// ---------------------------------------------------------------- refresh

// Returns false when the first read failed: call() has then shown why.
async function refresh() {
  let status;
  let clean = true;
  try {
    status = await call('get_status');
  } catch {
    // A session that ended because vault.json changed under it is reported
    // once; the next read says how things stand.
    clean = false;
    try {
      status = await window.tollvane.invoke('get_status');
    } catch {
      return false;
    }
  }
  ui.status = status;
  document.documentElement.dataset.lock = status.unlocked ? 'unlocked' : 'locked';
  $('setup').hidden = !!status.has_vault;
  $('wallet').hidden = !status.has_vault;
  if (!status.has_vault) {
    renderSetup();
    return clean;
  }
  renderPort();
  renderAccounts();
  renderAccountHead();
  renderTabs();
  return clean;
}

// ---------------------------------------------------------------- setup wizard

function renderSetup() {
  setStep(ui.setup.step);
  fillPairedHint();
  loadVolumes();
}

function setStep(n) {
  ui.setup.step = n;
  for (const step of $$('.step')) {
    const k = Number(step.dataset.step);
    if (k === n) step.setAttribute('aria-current', 'step');
    else step.removeAttribute('aria-current');
    step.classList.toggle('is-done', k < n);
  }
  for (const pane of $$('.pane')) pane.hidden = Number(pane.dataset.pane) !== n;
  if (n === 3) $('pw1').focus();
  else hidePasswords();
}

function setPhase(phase) {
  for (const child of $('create-phrase').children) child.hidden = child.dataset.phase !== phase;
  if (phase === 'check') {
    for (const id of ['cw1', 'cw2']) {
      $(id).value = '';
      $(id).removeAttribute('aria-invalid');
      $(`${id}-msg`).textContent = '';
      $(`${id}-msg`).classList.remove('is-err');
    }
    $('cw1').focus();
  }
}

// Forgets the phrase drawn or typed so far, and the check of it.
function clearPhrase() {
  const s = ui.setup;
  s.phrase = null;
  s.checked = false;
  s.confirm = [];
  $('phrase').replaceChildren();
  $('recover-input').value = '';
  for (const id of ['cw1', 'cw2']) $(id).value = '';
  $('wrote-it').checked = false;
  $('to-check').disabled = true;
}

// Another mode past the first step starts its phrase step afresh: a phrase
// drawn for a new wallet is never used without its own word check.
async function switchMode(mode) {
  if (mode === ui.setup.mode) return;
  const past = ui.setup.step > 1;
  clearPhrase();
  setMode(mode);
  if (!past) return;
  if (mode === 'create') await genPhrase();
  setPhase('show');
  setStep(2);
}

function setMode(mode) {
  ui.setup.mode = mode;
  $('tab-create').setAttribute('aria-selected', String(mode === 'create'));
  $('tab-recover').setAttribute('aria-selected', String(mode === 'recover'));
  rove($('tab-create').parentElement, '[role=tab]');
  $('create-phrase').hidden = mode !== 'create';
  $('recover-phrase').hidden = mode !== 'recover';
  $('step2-label').textContent = mode === 'create' ? 'Phrase' : 'Recovery phrase';
  $('create-btn').querySelector('.btn__text').textContent =
    mode === 'create' ? 'Create wallet and pair stick' : 'Restore wallet and pair stick';
}

function platform() {
  return String(navigator.platform || '');
}

async function loadVolumes() {
  let vols;
  try {
    vols = await call('list_volumes');
  } catch {
    return;
  }
  const box = $('volumes');
  const hadFocus = box.contains(document.activeElement);
  ui.setup.volumes = vols;
  renderVolumes();
  if (hadFocus) focusChosen(box, '.volume');
}

// The pick shows at once, with the focus on it; the list is then read again
// so its tags are current.
function pickVolume(mount) {
  ui.setup.mount = mount;
  renderVolumes();
  focusChosen($('volumes'), '.volume');
  loadVolumes();
}

function renderVolumes() {
  const box = $('volumes');
  const s = ui.setup;
  const vols = s.volumes;
  if (!vols.length) {
    s.mount = null;
    box.replaceChildren(el('p', { class: 'volumes__empty' }, 'No USB drives found. Plug one in, then refresh.'));
  } else {
    if (!vols.some((v) => v.mount === s.mount)) s.mount = null;
    box.replaceChildren(...vols.map((v) => {
      const count = (v.wallets || []).length;
      const tags = [count ? `Already paired with ${count} wallet${count > 1 ? 's' : ''}` : 'No key yet'];
      if (!v.removable) tags.push('not marked removable');
      if (v.test_folder) tags.push('Test folder, same disk as the wallet');
      return el('button', {
        class: 'volume',
        type: 'button',
        role: 'radio',
        'aria-checked': String(v.mount === s.mount),
        'data-mount': String(v.mount),
        onclick: () => pickVolume(v.mount),
      },
      el('span', { class: 'volume__name' }, String(v.name)),
      el('span', { class: 'volume__path mono' }, String(v.mount)),
      el('span', { class: 'volume__tag mono' }, tags.join(' · ')));
    }));
  }
  rove(box, '.volume');
  $('explain-mount').textContent = s.mount || defaultMount();
  $('to-2').disabled = !s.mount;
  const chosen = vols.find((v) => v.mount === s.mount);
  $('paired-note').hidden = !(chosen && (chosen.wallets || []).length > 0);
}

// Where a stick shows up on this desktop before one is picked.
function defaultMount() {
  const p = platform();
  return p.startsWith('Win') ? 'E:' : p.startsWith('Mac') ? '/Volumes/YOUR-STICK' : '/media/<you>/YOUR-STICK';
}

function fillPairedHint() {
  const p = platform();
  const where = p.startsWith('Win') ? '%APPDATA%\\keelbox\\vault.json'
    : p.startsWith('Mac') ? '~/Library/Application Support/keelbox/vault.json'
      : '~/.local/share/keelbox/vault.json';
  $('paired-hint').replaceChildren(
    'On the other computer the wallet file is ', el('code', null, where),
    '. Copy it here, press \u201cImport wallet file\u201d and choose it. Your password keeps working.');
}

async function genPhrase() {
  const s = ui.setup;
  let phrase;
  try {
    phrase = await call('generate_phrase', { words: s.words });
  } catch {
    return;
  }
  s.phrase = phrase;
  s.checked = false;
  const words = phrase.split(' ');
  $('phrase').replaceChildren(...words.map((w, i) => el('li', { style: `--i: ${i}` }, w)));
  const n = words.length;
  const a = Math.floor(Math.random() * n);
  let b = Math.floor(Math.random() * n);
  if (b === a) b = (b + 1) % n;
  s.confirm = [a, b].sort((x, y) => x - y);
  $('cw1-n').textContent = String(s.confirm[0] + 1);
  $('cw2-n').textContent = String(s.confirm[1] + 1);
  $('wrote-it').checked = false;
  $('to-check').disabled = true;
}

// Checks one confirmation field; returns whether it holds the asked word.
function checkWord(which) {
  const s = ui.setup;
  const input = $(`cw${which}`);
  const msg = $(`cw${which}-msg`);
  const position = s.confirm[which - 1];
  const words = s.phrase ? s.phrase.split(' ') : [];
  const good = input.value.trim().toLowerCase() === words[position];
  input.setAttribute('aria-invalid', String(!good));
  msg.textContent = good ? 'Matches' : `That is not word ${position + 1}`;
  msg.classList.toggle('is-err', !good);
  return good;
}

async function importFile() {
  const chooser = $('import-file');
  const file = chooser.files && chooser.files[0];
  chooser.value = '';
  if (!file) return;
  if (file.size > 64 * 1024) {
    toast('That file is too large to be a Tollvane wallet.', true);
    return;
  }
  const json = await file.text();
  try {
    await busy($('paired-import'), () => call('import_vault', { json }));
  } catch {
    return;
  }
  toast('Wallet imported. Enter your password to unlock signing.');
  await refresh();
  loadAssets();
}

async function createWallet() {
  const s = ui.setup;
  const pw1 = $('pw1');
  const pw2 = $('pw2');
  if (pw1.value.length < 8) {
    pw1.setAttribute('aria-invalid', 'true');
    toast('Use at least 8 characters.', true);
    return;
  }
  pw1.removeAttribute('aria-invalid');
  if (pw1.value !== pw2.value) {
    pw2.setAttribute('aria-invalid', 'true');
    toast('The passwords do not match.', true);
    return;
  }
  pw2.removeAttribute('aria-invalid');
  const recover = s.mode === 'recover';
  if (!recover && !(s.phrase && s.checked)) {
    toast('Write down your phrase and check two of its words first.', true);
    if (!s.phrase) await genPhrase();
    setPhase('show');
    setStep(2);
    return;
  }
  try {
    await busy($('create-btn'), () => call('create_wallet', {
      phrase: recover ? $('recover-input').value : s.phrase,
      password: pw1.value,
      mount: s.mount,
      recover,
    }), {
      label: recover ? 'Restoring\u2026' : 'Creating wallet\u2026',
      controls: [pw1, pw2, ...$$('.pw__toggle', $('create-btn').closest('.pane')),
        ...$$('[data-back]', $('create-btn').closest('.pane')), $('tab-create'), $('tab-recover')],
    });
  } catch {
    return;
  }
  clearPhrase();
  pw1.value = '';
  pw2.value = '';
  hidePasswords();
  dropCaret();
  toast(recover ? 'Wallet restored and paired.' : 'Wallet created and paired. Keep your phrase safe.');
  await refresh();
  loadAssets();
}

function bindSetup() {
  $('tab-create').addEventListener('click', () => switchMode('create'));
  $('tab-recover').addEventListener('click', () => switchMode('recover'));
  $('refresh-volumes').addEventListener('click', loadVolumes);
  $('paired-import').addEventListener('click', () => $('import-file').click());
  $('import-file').addEventListener('change', importFile);
  $('paired-recover').addEventListener('click', async () => {
    await switchMode('recover');
    $('to-2').click();
  });
  $('to-2').addEventListener('click', async () => {
    if (ui.setup.mode === 'create' && !ui.setup.phrase) await genPhrase();
    setPhase('show');
    setStep(2);
  });
  for (const button of $$('[data-words]')) {
    button.addEventListener('click', () => {
      ui.setup.words = Number(button.dataset.words);
      for (const other of $$('[data-words]')) {
        other.setAttribute('aria-checked', String(other === button));
      }
      rove(button.parentElement, '[role=radio]');
      genPhrase();
    });
  }
  const lengths = $$('[data-words]')[0].parentElement;
  rove(lengths, '[role=radio]');
  bindArrows(lengths, '[role=radio]');
  bindArrows($('tab-create').parentElement, '[role=tab]');
  rove($('tab-create').parentElement, '[role=tab]');
  bindArrows($('volumes'), '.volume');
  enterPresses([$('cw1'), $('cw2')], $('to-3'));
  enterPresses([$('pw1'), $('pw2')], $('create-btn'));
  $('wrote-it').addEventListener('change', () => { $('to-check').disabled = !$('wrote-it').checked; });
  $('to-check').addEventListener('click', () => setPhase('check'));
  $('back-show').addEventListener('click', () => setPhase('show'));
  for (const which of [1, 2]) {
    $(`cw${which}`).addEventListener('blur', () => {
      if ($(`cw${which}`).value.trim() !== '' && ui.setup.phrase) checkWord(which);
    });
  }
  $('to-3').addEventListener('click', () => {
    const first = checkWord(1);
    const second = checkWord(2);
    if (!first || !second) {
      toast('Those words do not match your phrase. Check your paper.', true);
      return;
    }
    ui.setup.checked = true;
    setStep(3);
  });
  $('to-3-recover').addEventListener('click', () => {
    const count = $('recover-input').value.split(/\s+/).filter((w) => w !== '').length;
    if (![12, 15, 18, 21, 24].includes(count)) {
      toast(`A recovery phrase has 12, 15, 18, 21 or 24 words. This one has ${count}.`, true);
      return;
    }
    setStep(3);
  });
  for (const button of $$('[data-back]')) {
    button.addEventListener('click', () => setStep(Number(button.dataset.back)));
  }
  $('create-btn').addEventListener('click', createWallet);
}

// ---------------------------------------------------------------- wallet screen

function renderPort() {
  const s = ui.status;
  const name = stickName();
  const present = !!s.usb_present;
  const unlocked = !!s.unlocked;
  $('port').dataset.usb = present ? 'present' : 'absent';
  $('port-state').textContent = unlocked ? 'Signing unlocked' : 'Signing locked';
  $('port-where').textContent = present ? `Stick connected · ${name}` : 'Plug in your stick to unlock';
  $('unlock-form').hidden = unlocked || !present;
  $('lock-btn').hidden = !unlocked;
  $('add-account').hidden = !unlocked;
  $('add-account-hint').hidden = unlocked;
  $('lockline').textContent = unlocked
    ? `Signing is unlocked while ${name} stays plugged in. The window turns light while your key is armed.`
    : present
      ? `${name} is connected. Enter your password to unlock signing. Balances are always visible.`
      : 'Signing is locked. Tollvane signs only while your stick is plugged in.';
  $('send-lock').hidden = unlocked;
  $('send-locked-text').textContent = present
    ? 'Enter your password above to unlock signing.'
    : 'Plug in your stick, then enter your password above to send.';
}

function renderAccounts() {
  // A status update does not wipe out a name being typed; finishing renders.
  if (ui.renaming) return;
  const n = net();
  const current = acct();
  const accounts = (ui.status && ui.status.accounts) || [];
  $('accounts').replaceChildren(...accounts.map((a) => el('li', { class: 'accounts__item', 'data-index': a.index },
    el('button', {
      class: 'acct',
      type: 'button',
      disabled: ui.preparing,
      'aria-current': String(!!current && a.index === current.index),
      onclick: () => selectAccount(a.index),
    },
    el('span', { class: 'acct__name' }, String(a.name)),
    el('span', { class: 'acct__addr mono' }, short(addressFor(a, n)))),
    el('button', {
      class: 'acct__rename',
      type: 'button',
      title: `Rename ${a.name}`,
      'aria-label': `Rename ${a.name}`,
      onclick: () => startRename(a),
    }, 'Rename'))));
}

// The account's row turns into a name field: Enter or leaving it saves,
// Escape keeps the old name.
function startRename(account) {
  const item = $$('.accounts__item').find((li) => li.dataset.index === String(account.index));
  if (!item) return;
  const field = el('input', {
    class: 'acct__field',
    type: 'text',
    'aria-label': 'Account name',
    autocomplete: 'off',
    maxlength: 64,
  });
  field.value = String(account.name);
  let done = false;
  const finish = async (save) => {
    if (done) return;
    done = true;
    ui.renaming = false;
    const name = field.value.trim();
    if (save && name !== '' && name !== account.name) {
      try {
        ui.status = await call('rename_account', { index: account.index, name });
      } catch {
        // The old name stays.
      }
    }
    renderAccounts();
    renderAccountHead();
    const again = $$('.accounts__item').find((li) => li.dataset.index === String(account.index));
    if (again) again.querySelector('.acct__rename').focus();
  };
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      finish(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      finish(false);
    }
  });
  field.addEventListener('blur', () => finish(true));
  ui.renaming = true;
  item.replaceChildren(field);
  field.focus();
  field.select();
}

function renderAccountHead() {
  const a = acct();
  const n = net();
  const address = addressFor(a, n);
  const netName = n ? n.name : '';
  const accountName = a ? a.name : '';
  $('account-net').textContent = ui.overview ? 'All networks' : netName;
  $('account-testnet').hidden = ui.overview || !(n && n.testnet);
  $('account-name').textContent = accountName;
  $('address-text').textContent = short(address);
  for (const id of ['address-exact', 'receive-exact']) {
    if ($(id).value !== address) $(id).hidden = true;
  }
  $('address').title = `Copy ${address}`;
  $('receive-label').textContent = `${netName} address · ${accountName}`;
  $('receive').textContent = grouped(address);
  // The addresses of a vault nobody has unlocked here yet are only what its file says.
  $('receive-unverified').hidden = !(ui.status && ui.status.has_vault && !ui.status.addresses_verified);
  $('receive-note').textContent = n && n.kind === 'evm'
    ? `Only send ${n.symbol} and tokens on ${n.name} to this address. The same address works on Tollvane's other EVM networks, but funds sent on another network only show up there.`
    : 'Only send SOL and Solana (SPL) tokens to this address.';
  if (ui.tab === 'receive' && !ui.overview) showQR(address);
  $('add-token').hidden = ui.overview || !(n && n.kind === 'evm');
  const unlocked = !!(ui.status && ui.status.unlocked);
  $('send-locked').hidden = unlocked;
  $('send-form').hidden = !unlocked;
  $('send-summary').hidden = !unlocked;
  $('address').hidden = ui.tab === 'receive' || ui.overview;
}

// The QR code library is read the first time the Receive tab shows: most
// sessions never need it, and once loaded it stays in the page's memory.
let qrLibrary = null;
function loadQrLibrary() {
  if (typeof window.qrcode === 'function') return Promise.resolve();
  qrLibrary ??= new Promise((resolve, reject) => {
    document.body.append(el('script', {
      src: 'vendor/qrcode.js',
      onload: resolve,
      onerror: () => {
        qrLibrary = null;
        reject(new Error('the QR code library did not load'));
      },
    }));
  });
  return qrLibrary;
}

async function showQR(address) {
  try {
    await loadQrLibrary();
  } catch {
    return;
  }
  if (ui.tab === 'receive' && !ui.overview && addressFor(acct(), net()) === address) renderQR(address);
}

function renderQR(text) {
  const code = window.qrcode(0, 'M');
  code.addData(text);
  code.make();
  const n = code.getModuleCount();
  let d = '';
  for (let r = 0; r < n; r += 1) {
    for (let c = 0; c < n; c += 1) {
      if (code.isDark(r, c)) d += `M${c} ${r}h1v1h-1z`;
    }
  }
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', `-2 -2 ${n + 4} ${n + 4}`);
  svg.setAttribute('shape-rendering', 'crispEdges');
  const path = document.createElementNS(ns, 'path');
  path.setAttribute('d', d);
  svg.append(path);
  const box = $('qr');
  box.replaceChildren(svg);
  box.setAttribute('aria-label', `QR code of ${text}`);
}

function selectAccount(index) {
  // The review being prepared belongs to the account and network chosen now.
  if (ui.preparing) return;
  ui.account = index;
  renderAccounts();
  renderAccountHead();
  loadAssets();
  loadActivity();
}

// The picker: "All networks", then each network, marked when it holds funds;
// the test networks under a heading of their own.
function renderPicker() {
  const picker = $('network');
  const option = (n) => {
    const funded = ui.funded.has(n.id);
    return el('option', { value: n.id, 'data-funds': String(funded) },
      funded ? `${n.name} \u00b7 funds` : String(n.name));
  };
  const tests = ui.networks.filter((n) => n.testnet);
  picker.replaceChildren(
    el('option', { value: ALL_NETWORKS }, 'All networks'),
    ...ui.networks.filter((n) => !n.testnet).map(option),
    tests.length ? el('optgroup', { label: 'Test networks' }, ...tests.map(option)) : null);
  picker.value = ui.overview ? ALL_NETWORKS : ui.network;
}

function selectNetwork(value) {
  ui.overview = value === ALL_NETWORKS;
  if (!ui.overview) ui.network = value;
  try {
    window.localStorage.setItem(NETWORK_KEY, value);
  } catch {
    // Storage errors are ignored; the choice still holds for this run.
  }
  $('network').value = value;
  renderAccounts();
  renderAccountHead();
  renderTabs();
  loadAssets();
  loadActivity();
}

function renderTabs() {
  let selected = null;
  for (const tab of $$('[data-tab]')) {
    const on = tab.dataset.tab === ui.tab;
    tab.setAttribute('aria-selected', String(on));
    if (on) selected = tab;
  }
  // Sending, receiving and activity belong to one network.
  const needsNetwork = ui.overview && ui.tab !== 'assets';
  for (const view of $$('.view')) view.hidden = view.dataset.view !== ui.tab || needsNetwork;
  $('pick-network').hidden = !needsNetwork;
  rove(document.querySelector('.tabs'), '[data-tab]');
  const bar = document.querySelector('.tabs__bar');
  if (selected && bar) {
    bar.style.width = `${selected.offsetWidth}px`;
    bar.style.transform = `translateX(${selected.offsetLeft}px)`;
  }
}

function assetRow(row, i, network) {
  const custom = !!row.address && ui.customTokens.has(`${network}/${row.address}`);
  return el('tr', {
    class: row.error ? 'asset--err' : undefined,
    style: `--i: ${Math.min(i, 10)}`,  // a long list enters no slower than ten rows
    title: row.error ? String(row.error) : undefined,
  },
  el('td', null, el('span', { class: 'asset__sym' }, String(row.symbol))),
  el('td', { class: 'num' }, el('span', { class: 'asset__amt' }, row.error ? 'unavailable' : String(row.amount))),
  el('td', null, el('span', { class: 'asset__addr' }, row.address ? short(row.address) : 'native'),
    custom ? el('button', {
      class: 'asset__remove',
      type: 'button',
      title: `Remove ${row.symbol} from the list`,
      'aria-label': `Remove ${row.symbol}`,
      'data-address': row.address,
      onclick: (event) => removeToken(event.currentTarget, network, row),
    }, 'Remove') : null));
}

async function removeToken(button, network, row) {
  try {
    await busy(button, () => call('remove_token', { network, address: row.address }));
  } catch {
    return;
  }
  toast(`${row.symbol} removed`);
  await loadSettings();
  loadAssets();
}

const assetSkeleton = () => el('tr', { class: 'skeleton' },
  el('td', null, el('span')), el('td', { class: 'num' }, el('span')), el('td', null, el('span')));

// Reads the shown account's balances on the shown network. Read again for
// the same account and network, what is shown stays until the answer comes;
// for another, nothing of the one before is offered meanwhile.
async function loadAssets() {
  if (!ui.status || !ui.status.has_vault) return;
  if (ui.overview) {
    assetsRequest += 1;
    loadPortfolio(true);
    return;
  }
  // The picker's funds markers are read once per account, not on each switch.
  if (ui.fundedKey !== (acct() ? acct().index : 0)) loadPortfolio(false);
  assetsRequest += 1;
  const req = assetsRequest;
  const key = `${ui.network}/${acct() ? acct().index : 0}`;
  const again = ui.assetsKey === key && ui.assetsState === 'ready';
  ui.assetsKey = key;
  const body = $('assets');
  if (!again) {
    showBalance(null);
    ui.assets = [];
    ui.assetsState = 'loading';
    renderSendAssets();
    body.replaceChildren(assetSkeleton(), assetSkeleton(), assetSkeleton());
  }
  const a = acct();
  let result;
  try {
    result = await window.tollvane.invoke('get_balances', { network: ui.network, account: a ? a.index : 0 });
  } catch (error) {
    if (req !== assetsRequest) return;
    showBalance('?', `Could not load balances: ${String(error)}`);
    body.replaceChildren(el('tr', null, el('td', { colspan: 3 },
      el('span', { class: 'asset__addr' }, `Could not load balances: ${String(error)}`))));
    ui.assets = [];
    ui.assetsState = 'failed';
    renderSendAssets();
    return;
  }
  if (req !== assetsRequest) return;
  ui.assets = result.assets || [];
  ui.assetsState = 'ready';
  ui.assetsAt = Date.now();
  $('balances-updated').textContent = `updated ${new Date(ui.assetsAt)
    .toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' })}`;
  const native = ui.assets.find((row) => !row.address);
  if (native) {
    showBalance(`${native.error ? '?' : native.amount} ${native.symbol}`, native.error);
  }
  const network = ui.network;
  body.replaceChildren(...ui.assets.map((row, i) => assetRow(row, i, network)));
  renderSendAssets();
}

// The balance line under the account's name: a placeholder while loading,
// the value, or "?" with the reason underneath.
function showBalance(value, reason = null) {
  const line = $('account-balance');
  line.textContent = value ?? '\u2026';
  line.classList.toggle('is-loading', value === null);
  line.classList.toggle('is-long', String(value ?? '').length > 22);
  $('account-balance-why').textContent = reason ? String(reason) : '';
  $('account-balance-why').hidden = !reason;
}

const holdsFunds = (entry) => entry.assets.some((row) => !row.error && row.raw !== '0');

// Every network's holdings of the account. The funds markers of the picker
// follow each answer; with `show` the Assets tab lists them by network.
async function loadPortfolio(show) {
  const a = acct();
  const account = a ? a.index : 0;
  portfolioRequest += 1;
  ui.fundedKey = account;
  const req = portfolioRequest;
  const assetsReq = assetsRequest;
  const body = $('assets');
  if (show) {
    showBalance(null);
    body.replaceChildren(assetSkeleton(), assetSkeleton(), assetSkeleton());
  }
  let entries;
  try {
    entries = await window.tollvane.invoke('get_portfolio', { account });
  } catch (error) {
    if (req === portfolioRequest) ui.fundedKey = null;
    if (!show || assetsReq !== assetsRequest) return;
    showBalance('?', `Could not load balances: ${String(error)}`);
    body.replaceChildren(el('tr', null, el('td', { colspan: 3 },
      el('span', { class: 'asset__addr' }, `Could not load balances: ${String(error)}`))));
    return;
  }
  if (req === portfolioRequest) {
    ui.funded = new Set(entries.filter(holdsFunds).map((entry) => entry.network));
    renderPicker();
  }
  if (!show || assetsReq !== assetsRequest || !ui.overview) return;
  const funded = entries.filter(holdsFunds).length;
  showBalance(funded === 0 ? 'No funds yet' : `Funds on ${funded} network${funded === 1 ? '' : 's'}`);
  const rows = [];
  for (const entry of entries) {
    if (!entry.error && entry.assets.length === 0) continue;
    const n = ui.networks.find((x) => x.id === entry.network);
    rows.push(el('tr', { class: 'assets__group', style: `--i: ${Math.min(rows.length, 10)}` },
      el('th', { colspan: 3, scope: 'rowgroup' },
        el('button', {
          class: 'assets__net',
          type: 'button',
          'data-network': entry.network,
          title: `Show ${n ? n.name : entry.network} alone`,
          onclick: () => selectNetwork(entry.network),
        }, n ? String(n.name) : String(entry.network)))));
    if (entry.error) {
      rows.push(el('tr', { class: 'asset--err', style: `--i: ${Math.min(rows.length, 10)}` }, el('td', { colspan: 3 },
        el('span', { class: 'asset__addr' }, `Could not load: ${String(entry.error)}`))));
    }
    for (const row of entry.assets) rows.push(assetRow(row, rows.length, entry.network));
  }
  if (rows.length === 0) {
    rows.push(el('tr', null, el('td', { colspan: 3 },
      el('span', { class: 'asset__addr' }, 'Nothing on any network yet.'))));
  }
  body.replaceChildren(...rows);
}

// True only when the text reached the clipboard.
async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // The older copy command through a hidden text field, where the clipboard interface fails.
  }
  const focused = document.activeElement;
  const field = el('textarea', { style: 'position: fixed; opacity: 0', 'aria-hidden': 'true' });
  field.value = text;
  document.body.append(field);
  field.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  field.remove();
  if (focused && focused.focus) focused.focus();
  return copied;
}

// Copies the account's address; when that fails, the exact address is put in
// `fieldId`'s field, selected, for the user to copy by hand.
async function copyAddress(fieldId) {
  const address = addressFor(acct(), net());
  if (!address) return;
  if (await copyText(address)) {
    if (fieldId === 'receive-exact') {
      const button = $('copy-receive');
      button.textContent = 'Copied';
      setTimeout(() => { button.textContent = 'Copy address'; }, 1600);
    }
    toast('Address copied');
    return;
  }
  const field = $(fieldId);
  field.value = address;
  field.hidden = false;
  field.focus();
  field.setSelectionRange(0, address.length);
  toast('Press Ctrl+C to copy');
}

// Selects the node's text for copying by hand.
function selectText(node) {
  const range = document.createRange();
  range.selectNodeContents(node);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

function bindWallet() {
  $('network').addEventListener('change', () => {
    if (ui.preparing) {
      $('network').value = ui.network;
      return;
    }
    selectNetwork($('network').value);
  });

  $('add-token').addEventListener('submit', async (event) => {
    event.preventDefault();
    const button = $('add-token').querySelector('button[type=submit]');
    let token;
    try {
      token = await busy(button, () => call('add_token', { network: ui.network, address: $('token-addr').value.trim() }));
    } catch {
      return;
    }
    $('token-addr').value = '';
    toast(`${token.symbol} added`);
    await loadSettings();
    loadAssets();
  });

  $('unlock-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const form = $('unlock-form');
    const input = $('unlock-pw');
    const button = form.querySelector('button[type=submit]');
    try {
      await busy(button, () => window.tollvane.invoke('unlock', { password: input.value }), {
        label: 'Unlocking\u2026',
        controls: [input, form.querySelector('.pw__toggle')],
      });
    } catch (error) {
      input.setAttribute('aria-invalid', 'true');
      form.classList.remove('is-shake');
      void form.offsetWidth;
      form.classList.add('is-shake');
      toast(String(error), true);
      return;
    }
    input.value = '';
    input.removeAttribute('aria-invalid');
    hidePasswords();
    dropCaret();
    await refresh();
    toast('Unlocked. Pulling the stick out locks it again.');
  });

  $('lock-btn').addEventListener('click', async () => {
    try {
      await call('lock');
    } catch {
      return;
    }
    closeUnconfirmedSheet();
    refresh();
  });

  $('add-account').addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      await call('add_account', { name: $('new-account-name').value });
    } catch {
      return;
    }
    $('new-account-name').value = '';
    await refresh();
    const accounts = (ui.status && ui.status.accounts) || [];
    if (accounts.length) selectAccount(accounts[accounts.length - 1].index);
  });

  for (const tab of $$('[data-tab]')) {
    tab.addEventListener('click', () => {
      ui.tab = tab.dataset.tab;
      renderTabs();
      $('address').hidden = ui.tab === 'receive' || ui.overview;
      if (ui.tab === 'receive' && !ui.overview) showQR(addressFor(acct(), net()));
      loadActivity();
    });
  }

  $('address').addEventListener('click', () => copyAddress('address-exact'));
  $('copy-receive').addEventListener('click', () => copyAddress('receive-exact'));
  for (const id of ['address-exact', 'receive-exact']) {
    $(id).addEventListener('blur', () => { $(id).hidden = true; });
  }
  const tabs = document.querySelector('.tabs');
  bindArrows(tabs, '[data-tab]');
}

// ---------------------------------------------------------------- auto-lock

function showAutoLock(minutes) {
  const select = $('auto-lock');
  const value = String(minutes);
  // A time set by hand in settings.json gets an entry of its own.
  if (![...select.options].some((o) => o.value === value)) {
    select.append(el('option', { value }, `${value} minutes`));
  }
  select.value = value;
}

function bindAutoLock() {
  const select = $('auto-lock');
  select.addEventListener('change', async () => {
    try {
      const saved = await call('set_auto_lock', { minutes: Number(select.value) });
      showAutoLock(saved.auto_lock_minutes);
    } catch {
      loadSettings();
    }
  });
}

// The auto-lock time and which tokens the user added.
async function loadSettings() {
  let settings;
  try {
    settings = await call('get_settings');
  } catch {
    return; // the control and the list keep their last values
  }
  showAutoLock(settings.auto_lock_minutes);
  ui.customTokens = new Set((settings.tokens || []).map((t) => `${t.network}/${t.address}`));
}

// ---------------------------------------------------------------- send and review

const NUMBER = /^\d*\.?\d+$|^\d+\.$/;
const HARD = /burn|lost forever|token contract itself/i;

function selectedAsset() {
  const value = $('send-asset').value;
  return ui.assets.find((row) => (row.address || '') === value) || null;
}

function renderSendAssets() {
  const rows = ui.assets.filter((row) => !row.error);
  const select = $('send-asset');
  const previous = select.value;
  select.replaceChildren(...rows.map((row) =>
    el('option', { value: row.address || '' }, `${row.symbol} · ${row.amount} available`)));
  if (rows.some((row) => (row.address || '') === previous)) select.value = previous;
  validateAmount();
}

function validateAmount() {
  const a = selectedAsset();
  $('amount-unit').textContent = a ? a.symbol : '';
  const v = $('send-amount').value.trim();
  let hint = a ? `${a.amount} ${a.symbol} available`
    : ui.assetsState === 'loading' ? 'Reading balances\u2026'
      : ui.assetsState === 'failed' ? 'Balances could not be read; sending waits for them.' : '';
  let bad = false;
  if (v !== '') {
    if (!NUMBER.test(v)) {
      bad = true;
      hint = 'Enter a number, like 0.25';
    } else if (a && cmpDec(v, a.amount) === 1) {
      bad = true;
      hint = `${v} is more than the ${a.amount} ${a.symbol} available`;
    }
  }
  const hintBox = $('amount-hint');
  hintBox.textContent = hint;
  hintBox.classList.toggle('is-err', bad);
  if (a) {
    const num = NUMBER.test(v) ? v.replace(/\.$/, '') : '';
    const over = num !== '' && cmpDec(num, a.amount) === 1;
    $('sum-amount').textContent = `${num || '0'} ${a.symbol}`;
    const left = $('sum-left');
    if (over) {
      $('sum-left-label').textContent = 'Short by';
      left.textContent = `${subDec(num, a.amount)} ${a.symbol}`;
    } else {
      $('sum-left-label').textContent = 'Left in wallet';
      left.textContent = `${num ? subDec(a.amount, num) : a.amount} ${a.symbol}`;
    }
    left.classList.toggle('is-err', over);
    const n = net();
    $('sum-fee-unit').textContent = n ? n.symbol : '';
  } else {
    $('sum-amount').textContent = '\u2014';
    $('sum-left').textContent = '\u2014';
    $('sum-left').classList.remove('is-err');
  }
  $('send-amount').setAttribute('aria-invalid', String(bad));
  // Sending waits for fresh balances of the network shown.
  $('review-btn').disabled = bad || !a || v === '' || $('send-to').value.trim() === '';
  return !bad;
}

// While a review is prepared the rail and the picker stay as they are.
function holdChoice(on) {
  ui.preparing = on;
  for (const button of $$('#accounts .acct')) button.disabled = on;
}

// The account whose address the review sends from, whatever is selected now.
function reviewAccount(v) {
  const accounts = (ui.status && ui.status.accounts) || [];
  return accounts.find((a) => a.evm === v.from || a.sol === v.from) || null;
}

function openSheet(v) {
  ui.review = v;
  $('sheet-title').textContent = `${v.amount} ${v.asset}`;
  const warnings = Array.isArray(v.warnings) ? v.warnings : [];
  const hard = warnings.filter((w) => HARD.test(w));
  $('warnings').replaceChildren(...warnings.map((w) => {
    const isHard = HARD.test(w);
    const isBurn = /burn/i.test(w);
    const title = isBurn ? 'This is a burn address.' : isHard ? 'Check the recipient.' : 'Heads up.';
    const text = isBurn ? 'Funds sent here are destroyed. Nobody can recover them, including you.' : String(w);
    return el('div', { class: isHard ? 'warn warn--hard' : 'warn' },
      el('p', { class: 'warn__title' }, title), el('p', null, text));
  }));

  const n = net();
  const a = reviewAccount(v);
  const chain = v.chain_id ? ` · chain id ${v.chain_id}` : '';
  const asset = v.asset_address ? `${v.asset} · ${v.asset_address}` : `${v.asset} (native)`;
  const pairs = [
    ['From', [a ? a.name : '', el('br'), grouped(v.from)], true],
    ['To', [grouped(v.to)], true],
    ['Network', [`${v.network_name || (n ? n.name : '')}${chain}`]],
    ['Asset', [asset]],
    // A Solana token: its program and decimals, as the transfer names them.
    ...(v.token ? [['Program', [`${v.token.program} · ${v.token.decimals} decimals`]]] : []),
    ['Fee', [`${v.fee} ${v.fee_symbol}`]],
    // What else the transaction does or costs, such as creating the recipient's account.
    ...(Array.isArray(v.notes) ? v.notes : []).map((note) => {
      const parts = /^(.+?): (.+)$/.exec(String(note)) || /^(Recipient gets) (.+)$/.exec(String(note));
      return parts ? [parts[1], [parts[2]]] : ['Note', [String(note)]];
    }),
  ];
  $('review').replaceChildren(...pairs.flatMap(([term, value, to]) => [
    el('dt', null, term), el('dd', { class: to ? 'review__to' : undefined }, ...value)]));

  const burn = hard.length > 0 && /burn/i.test(hard[0]);
  $('ack').hidden = hard.length === 0;
  $('ack-box').checked = false;
  $('ack-text').textContent = burn
    ? `I understand ${v.amount} ${v.asset} will be destroyed`
    : 'I checked the recipient and want to continue';
  const confirm = $('confirm-btn');
  confirm.classList.toggle('btn--danger', hard.length > 0);
  confirm.classList.toggle('btn--solid', hard.length === 0);
  confirm.querySelector('.btn__text').textContent = burn ? `Burn ${v.amount} ${v.asset}` : 'Sign and send';
  confirm.disabled = hard.length > 0;
  confirm.hidden = false;
  $('sheet-stick-name').textContent = `Signs with ${stickName()}`;
  $('sheet-stick').textContent = 'Connected. Keep it plugged in until the transaction is sent.';
  $('sent').hidden = true;
  ui.sent = null;
  showAfterSend(false);
  $('cancel-btn').textContent = 'Cancel';
  $('discard-ask').hidden = true;
  $('sheet').hidden = false;
  (hard.length ? $('ack-box') : $('cancel-btn')).focus();
}

function showAfterSend(on) {
  $('after-send').hidden = !on;
  if (!on) $('sent-actions').replaceChildren();
  $('sent-actions').hidden = true;
  $('sheet').classList.toggle('is-sent', on);
}

function closeSheet() {
  const hadFocus = $('sheet').contains(document.activeElement) || document.activeElement === document.body;
  $('sheet').hidden = true;
  $('discard-ask').hidden = true;
  ui.pendingId = null;
  ui.sent = null;
  showAfterSend(false);
  const back = ui.sheetReturn;
  ui.sheetReturn = null;
  if (!hadFocus) return;
  // The Review button is disabled once the form was cleared by a send.
  const usable = (node) => node && node.isConnected && !node.disabled && node.offsetParent !== null;
  const target = [back, $('send-to')].find(usable);
  if (target) target.focus();
}

// Tab and Shift+Tab go round the sheet's controls while it is open.
function trapFocus(event) {
  // Shift+Tab may arrive as an unnamed key with the Tab key's code.
  if ((event.key !== 'Tab' && event.code !== 'Tab') || $('sheet').hidden) return;
  const panel = document.querySelector('.sheet__panel');
  const stops = $$('button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])', panel)
    .filter((node) => !node.disabled && node.offsetParent !== null);
  if (stops.length === 0) {
    event.preventDefault();
    return;
  }
  const first = stops[0];
  const last = stops[stops.length - 1];
  const inside = panel.contains(document.activeElement);
  if (!inside || (event.shiftKey && document.activeElement === first)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}

// A click beside the sheet closes it, but asks first when the acknowledgement
// of a warning is ticked: that review took a deliberate step to arm.
function backdropClick() {
  if (ui.signing) return;
  const armed = ui.pendingId !== null && !$('ack').hidden && $('ack-box').checked;
  if (!armed) {
    $('cancel-btn').click();
    return;
  }
  $('discard-ask').hidden = false;
  $('discard-no').focus();
}

// Closes the sheet after the backend dropped its review (Lock, or the stick
// pulled), but only while it holds a review nobody has confirmed. A send being
// signed may still go out, and a sent one shows its hash: the user closes
// those.
function closeUnconfirmedSheet() {
  if (!ui.signing && ui.pendingId !== null) closeSheet();
}

function cancelSheet() {
  if (ui.signing) return;
  if (ui.pendingId !== null) window.tollvane.invoke('cancel_send').catch(() => {});
  closeSheet();
}

// While confirm_send runs the sheet cannot be dismissed and nothing in it can
// be pressed: the transfer may already be on its way, and its outcome has to
// land in a sheet the user sees.
function setSigning(on) {
  ui.signing = on;
  if (on) ui.confirmRuns += 1;
  $('sheet').classList.toggle('is-busy', on);
  for (const id of ['confirm-btn', 'cancel-btn', 'ack-box', 'discard-yes', 'discard-no']) $(id).disabled = on;
  if (on) $('discard-ask').hidden = true;
}

async function confirmSend() {
  const network = (ui.review && ui.review.network) || ui.network;
  const account = ui.reviewAccount;
  const confirm = $('confirm-btn');
  const label = confirm.querySelector('.btn__text');
  const armed = label.textContent;
  label.textContent = 'Signing…';
  setSigning(true);
  let result;
  try {
    result = await call('confirm_send', { id: ui.pendingId });
  } catch {
    return;
  } finally {
    setSigning(false);
    label.textContent = armed;
  }
  ui.pendingId = null;
  confirm.hidden = true;
  $('ack').hidden = true;
  $('cancel-btn').textContent = 'Done';
  $('sent-hash').textContent = result.hash;
  $('sent').hidden = false;
  ui.sent = { network, account, hash: result.hash };
  // Recorded as pending before it left; followSent reads what happened since.
  const [status, detail] = describeTransfer({ state: 'pending' });
  $('sent-status').textContent = status;
  $('sent-status').dataset.state = 'pending';
  $('sent-detail').textContent = detail;
  showAfterSend(true);
  followSent();
  // A speed-up or cancel came from Activity: the send form keeps what it holds.
  if (ui.reviewFromForm) {
    $('send-to').value = '';
    $('send-amount').value = '';
    validateAmount(); // the summary and the Review button follow the emptied form
  }
  loadActivity();
  setTimeout(loadAssets, 4000);
}

// The backend works out the most prepare_send accepts (for the native coin,
// the balance less the fee ceiling). The answer is dropped if the asset,
// network or account changed meanwhile.
async function maxAmount() {
  const a = selectedAsset();
  if (!a) return;
  const network = ui.network;
  const account = acct() ? acct().index : 0;
  const token = a.address || null;
  let result;
  try {
    result = await busy($('amount-max'), () => call('max_sendable', { network, account, token }));
  } catch {
    return;
  }
  const now = selectedAsset();
  const still = now && (now.address || null) === token && ui.network === network
    && (acct() ? acct().index : 0) === account;
  if (!still) return;
  $('send-amount').value = result.amount;
  validateAmount();
  if (cmpDec(result.amount, '0') === 0) {
    if (!token) toast(`The network fee is more than the ${a.symbol} balance.`, true);
    return;
  }
  if (!token) toast('The network fee is paid from this amount too. Leave a little behind.');
}

function bindSend() {
  $('send-asset').addEventListener('change', validateAmount);
  $('send-amount').addEventListener('input', validateAmount);
  $('send-to').addEventListener('input', validateAmount);
  $('amount-max').addEventListener('click', maxAmount);
  $('send-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!validateAmount()) return;
    const a = acct();
    const account = a ? a.index : 0;
    const network = ui.network;
    const asset = $('send-asset').value;
    let result;
    holdChoice(true);
    try {
      result = await busy($('review-btn'), () => call('prepare_send', {
        network,
        account,
        to: $('send-to').value.trim(),
        amount: $('send-amount').value.trim(),
        token: asset === '' ? null : asset,
      }), {
        label: 'Preparing review\u2026',
        controls: [$('send-asset'), $('send-to'), $('send-amount'), $('amount-max'), $('network')],
      });
    } catch {
      validateAmount();
      return;
    } finally {
      holdChoice(false);
    }
    validateAmount();
    // A review for a choice that is no longer shown is not offered.
    if (ui.network !== network || (acct() ? acct().index : 0) !== account) {
      window.tollvane.invoke('cancel_send').catch(() => {});
      return;
    }
    ui.pendingId = result.id;
    ui.reviewAccount = a ? a.index : 0;
    ui.reviewFromForm = true;
    ui.sheetReturn = $('review-btn');
    openSheet(result.review);
  });
  $('ack-box').addEventListener('change', () => { $('confirm-btn').disabled = !$('ack-box').checked; });
  $('confirm-btn').addEventListener('click', confirmSend);
  $('copy-hash').addEventListener('click', async () => {
    if (!ui.sent) return;
    if (await copyText(ui.sent.hash)) {
      toast('Transaction hash copied');
      return;
    }
    selectText($('sent-hash'));
    toast('Press Ctrl+C to copy');
  });
  $('open-explorer').addEventListener('click', () => {
    if (ui.sent) openExplorer($('open-explorer'), ui.sent.network, ui.sent.hash);
  });
  $('cancel-btn').addEventListener('click', cancelSheet);
  $('sheet').addEventListener('click', (event) => {
    if (event.target === $('sheet')) backdropClick();
  });
  $('discard-yes').addEventListener('click', () => $('cancel-btn').click());
  $('discard-no').addEventListener('click', () => {
    $('discard-ask').hidden = true;
    $('ack-box').focus();
  });
  document.addEventListener('keydown', trapFocus);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !$('sheet').hidden) {
      event.preventDefault();
      if (!ui.signing) $('cancel-btn').click();
    }
  });
}

// ---------------------------------------------------------------- activity

const when = (seconds) =>
  new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });

// The fee actually paid once the network says, before that the fee the
// review showed (on EVM networks already worded "up to …"); a transfer that
// never landed paid none.
function feeText(t) {
  if (t.fee_paid) return `Fee paid ${t.fee_paid} ${t.fee_symbol}`;
  if (t.state === 'replaced' || t.state === 'expired' || t.state === 'refused') return 'No fee paid';
  return `Fee ${t.fee} ${t.fee_symbol}`;
}

// The sheet's status line and the sentence under it.
function describeTransfer(t) {
  const paid = t.fee_paid ? `${t.fee_paid} ${t.fee_symbol}` : null;
  switch (t.state) {
    case 'pending':
      return ['Status: pending', 'The network has it; it is not in a block yet.'];
    case 'confirmed':
      return [t.final ? 'Status: final' : 'Status: confirmed', [
        t.block !== null && t.block !== undefined ? `In block ${t.block}.` : 'In a block.',
        paid ? `Fee paid: ${paid}.` : '',
        t.final ? 'It can no longer be undone.' : 'Final once the network has built on it.'].join(' ').replace(/ +/g, ' ').trim()];
    case 'refused':
      return ['Status: refused', `The network turned it down${t.error ? `: ${t.error}` : ''}. Nothing was sent.`];
    case 'failed':
      return ['Status: failed on chain', paid
        ? `It is in a block but did not go through. Fee paid all the same: ${paid}.`
        : 'It is in a block but did not go through. The fee was paid all the same.'];
    case 'replaced':
      return ['Status: replaced', 'Another transfer with the same nonce was mined instead. This one will not go through.'];
    case 'expired':
      return ['Status: expired', 'It did not land before its blockhash aged out, so it never will. No fee was paid.'];
    default:
      return ['Status: unknown', 'The network\u2019s answer was lost, so it may or may not have arrived. Tollvane keeps checking.'];
  }
}

// What a badge says: a confirmed transfer becomes final once the network
// cannot undo it any more.
const stateText = (t) => (t.state === 'confirmed' && t.final ? 'final' : String(t.state));

// A transfer still waiting for its network can be sped up or cancelled on EVM
// networks (another transfer with its nonce and higher fees), and one whose
// outcome is unknown handed to the node again as the very same bytes.
function stuckActions(t) {
  const evm = (ui.networks.find((n) => n.id === t.network) || {}).kind === 'evm';
  const open = t.state === 'pending' || t.state === 'unknown';
  const actions = [];
  if (evm && open) {
    actions.push(['Speed up', 'prepare_speed_up', `Send ${t.hash} again with higher fees`]);
    actions.push(['Cancel', 'prepare_cancel', `Replace ${t.hash} with a transfer of nothing to yourself`]);
  }
  if (t.state === 'unknown') actions.push(['Broadcast again', 'rebroadcast', `Hand ${t.hash} to the network again`]);
  return actions.map(([label, command, title]) => el('button', {
    class: 'btn btn--small btn--ghost', type: 'button', title, 'data-action': command,
    onclick: (event) => stuckAction(event.currentTarget, command, t),
  }, label));
}

// Speed up and cancel open a review like a send's; broadcasting again sends
// the same signed transfer, so it keeps its hash.
async function stuckAction(button, command, t) {
  let result;
  try {
    result = await busy(button, () => call(command, { network: t.network, hash: t.hash }));
  } catch {
    return;
  }
  if (command === 'rebroadcast') {
    toast('Handed to the network again');
    followSent();
    loadActivity();
    return;
  }
  ui.pendingId = result.id;
  ui.reviewAccount = t.account;
  ui.reviewFromForm = false;
  ui.sheetReturn = button.isConnected ? button : null;
  openSheet(result.review);
}

function openExplorer(button, network, hash) {
  busy(button, () => call('open_explorer', { network, hash })).catch(() => {});
}

async function loadActivity() {
  if (ui.tab !== 'activity' || ui.overview || !ui.status || !ui.status.has_vault) return;
  activityRequest += 1;
  const req = activityRequest;
  const a = acct();
  const account = a ? a.index : 0;
  const network = ui.network;
  const key = `${network}/${account}`;
  const fresh = ui.activityKey !== key;
  const list = $('activity');
  if (fresh) {
    // Another list: placeholders rather than the previous one's transfers.
    ui.activityKey = key;
    const skeleton = () => el('li', { class: 'activity__row skeleton' }, el('span'), el('span'));
    list.replaceChildren(skeleton(), skeleton());
    list.hidden = false;
    $('activity-empty').hidden = true;
  }
  let transfers;
  try {
    transfers = await window.tollvane.invoke('get_activity', { network, account });
  } catch (error) {
    if (req !== activityRequest) return;
    list.hidden = false;
    $('activity-empty').hidden = true;
    list.replaceChildren(el('li', { class: 'activity__error' }, `Could not load activity: ${String(error)}`));
    return;
  }
  if (req !== activityRequest) return;
  const n = ui.networks.find((x) => x.id === network);
  $('activity-empty-text').textContent = `No transfers from this account on ${n ? n.name : network} yet.`;
  $('activity-empty').hidden = transfers.length > 0;
  list.hidden = transfers.length === 0;
  // Rows enter with an animation only when the list is new, not on each update.
  list.classList.toggle('is-still', !fresh);
  list.replaceChildren(...transfers.map((t, i) => el('li', {
    class: 'activity__row', style: `--i: ${i}`, 'data-hash': t.hash,
  },
  el('span', { class: 'badge', 'data-state': t.state, 'data-final': String(!!t.final) }, stateText(t)),
  el('p', { class: 'activity__what' },
    el('span', { class: 'activity__amount' }, `${t.amount} ${t.asset}`), ' to ',
    el('span', { class: 'activity__to', title: String(t.to) }, short(t.to))),
  el('p', { class: 'activity__when' },
    el('time', { datetime: new Date(t.time * 1000).toISOString() }, when(t.time)), ' · ',
    el('span', { class: 'activity__fee' }, feeText(t))),
  el('button', {
    class: 'btn btn--small btn--ghost activity__open',
    type: 'button',
    title: `Open ${t.hash} in the explorer`,
    onclick: (event) => openExplorer(event.currentTarget, t.network, t.hash),
  }, 'Explorer'),
  ...((actions) => (actions.length ? [el('div', { class: 'row row--tight activity__actions' }, ...actions)] : []))(stuckActions(t)))));
}

// The shown balances are read again when one of the shown account's transfers
// on the shown network settles (or is undone), not when one is merely sent.
let settledSeen = null;
async function reloadIfSettled() {
  if (ui.overview || !ui.status || !ui.status.has_vault) return;
  const network = ui.network;
  const account = acct() ? acct().index : 0;
  let transfers;
  try {
    transfers = await window.tollvane.invoke('get_activity', { network, account });
  } catch {
    return;
  }
  if (network !== ui.network || account !== (acct() ? acct().index : 0)) return;
  const open = new Set(['pending', 'unknown']);
  const seen = `${network}/${account}:` + transfers.filter((t) => !open.has(t.state))
    .map((t) => `${t.hash}=${t.state}`).join(',');
  const before = settledSeen;
  settledSeen = seen;
  // The first event has nothing to compare with: reading once too often is harmless.
  if (before === null || (before !== seen && before.split(':')[0] === seen.split(':')[0])) loadAssets();
}

// Reads the state of the transfer the sheet shows; called again on every
// activity event until the sheet closes.
async function followSent() {
  const sent = ui.sent;
  if (!sent) return;
  sentRequest += 1;
  const req = sentRequest;
  let transfers;
  try {
    transfers = await window.tollvane.invoke('get_activity', { network: sent.network, account: sent.account });
  } catch {
    return; // the last status stays; the next event reads again
  }
  if (req !== sentRequest || ui.sent !== sent) return;
  const t = transfers.find((row) => row.hash === sent.hash);
  if (!t) return;
  const [status, detail] = describeTransfer(t);
  $('sent-status').textContent = status;
  $('sent-status').dataset.state = t.state;
  $('sent-detail').textContent = detail;
  const actions = stuckActions(t);
  $('sent-actions').replaceChildren(...actions);
  $('sent-actions').hidden = actions.length === 0;
}

// ---------------------------------------------------------------- start-up

// The breathing lights (the port's LED, pending transfers) run while the
// window is in use and rest after a while without input: each of their
// frames is a repaint, which a window left open all day should not pay for.
const AWAKE_MS = 20000;
let lastWake = -Infinity;
let awakeTimer = null;
function wake() {
  const now = Date.now();
  if (now - lastWake < 1000) return; // at most one reset a second
  lastWake = now;
  document.documentElement.classList.add('is-awake');
  clearTimeout(awakeTimer);
  awakeTimer = setTimeout(() => document.documentElement.classList.remove('is-awake'), AWAKE_MS);
}

async function start() {
  for (const type of ['pointermove', 'pointerdown', 'keydown', 'wheel']) {
    window.addEventListener(type, wake, { capture: true, passive: true });
  }
  wake();
  bindSetup();
  $('toast-close').addEventListener('click', hideToast);
  bindWallet();
  bindSend();
  bindAutoLock();
  bindPasswordToggles();
  window.tollvane.listen('wallet-state', async () => {
    const wasUnlocked = !!(ui.status && ui.status.unlocked);
    // A confirmation running when the event came, or started while the status
    // is read, keeps the sheet open for its outcome even if it ends meanwhile.
    const confirming = ui.signing;
    const runs = ui.confirmRuns;
    const clean = await refresh();
    if (wasUnlocked && !(ui.status && ui.status.unlocked)) {
      if (!confirming && runs === ui.confirmRuns) closeUnconfirmedSheet();
      // A failed read has already said why the session ended.
      if (clean) toast(ui.status && ui.status.usb_present ? 'Signing locked.' : 'Stick removed. Signing locked.', true);
    }
  });
  window.tollvane.listen('activity', () => {
    // A settled transfer may have emptied or funded a network: read the markers
    // and the shown balances again.
    ui.fundedKey = null;
    followSent();
    loadActivity();
    reloadIfSettled();
  });
  $('refresh-balances').addEventListener('click', () => {
    ui.fundedKey = null;
    loadAssets();
  });
  // Back at the window after a while: the balances may have moved meanwhile.
  window.addEventListener('focus', () => {
    if (ui.assetsState === 'ready' && Date.now() - ui.assetsAt > 60000) loadAssets();
  });
  window.addEventListener('resize', renderTabs);
  // The underline is measured in pixels: measure again once the fonts are in.
  if (document.fonts) document.fonts.ready.then(renderTabs);

  try {
    ui.networks = await call('get_networks');
  } catch {
    ui.networks = [];
  }
  ui.overview = ui.network === ALL_NETWORKS;
  if (!ui.networks.some((n) => n.id === ui.network) && ui.networks.length) ui.network = ui.networks[0].id;
  renderPicker();
  await loadSettings();

  await refresh();
  if (ui.status && ui.status.has_vault) loadAssets();
}

start();

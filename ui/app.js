'use strict';

const $ = (id) => document.getElementById(id);
const yesNo = (value) => (value ? 'yes' : 'no');

function showAccounts(accounts) {
  const list = $('accounts');
  list.replaceChildren();
  if (accounts.length === 0) {
    const item = document.createElement('li');
    item.textContent = 'none';
    list.append(item);
    return;
  }
  for (const account of accounts) {
    const item = document.createElement('li');
    item.className = 'accounts__item';
    const name = document.createElement('span');
    name.className = 'accounts__name';
    name.textContent = `${account.index}: ${account.name}`;
    const evm = document.createElement('code');
    evm.textContent = account.evm;
    const sol = document.createElement('code');
    sol.textContent = account.sol;
    item.append(name, evm, sol);
    list.append(item);
  }
}

async function refresh() {
  const error = $('status-error');
  try {
    const status = await window.tollvane.invoke('get_status');
    $('has-vault').textContent = yesNo(status.has_vault);
    $('unlocked').textContent = yesNo(status.unlocked);
    $('usb-present').textContent = yesNo(status.usb_present);
    $('usb-mount').textContent = status.usb_mount ?? 'none';
    showAccounts(status.accounts);
    document.documentElement.dataset.lock = status.unlocked ? 'unlocked' : 'locked';
    error.hidden = true;
  } catch (message) {
    error.textContent = String(message);
    error.hidden = false;
  }
}

$('refresh').addEventListener('click', refresh);
window.tollvane.listen('wallet-state', refresh);
refresh();

#include "wallet/wallet_status.hpp"

#include "base/unicode.hpp"
#include "stick/key_file_store.hpp"
#include "storage/vault_file.hpp"

namespace tollvane::wallet {

WalletStatus wallet_status(Inner& inner) {
  auto vault = storage::load_vault();
  if (!vault) return {};

  WalletStatus status;
  status.has_vault = true;
  if (auto stick = stick::find_paired_stick(vault->wallet_id)) {
    stick->secret.wipe();
    status.usb_present = true;
    status.usb_mount = to_valid_utf8(stick->mount.string());
  }
  status.unlocked = inner.with_session([&](const std::optional<Session>& session) {
    return session && session->wallet_id == vault->wallet_id;
  });
  status.accounts = std::move(vault->accounts);
  return status;
}

}  // namespace tollvane::wallet

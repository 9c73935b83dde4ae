#include "wallet/wallet_status.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "stick/key_file_store.hpp"
#include "storage/vault_file.hpp"
#include "storage/verified_addresses.hpp"
#include "wallet/stick_presence.hpp"

namespace tollvane::wallet {

WalletStatus wallet_status(Inner& inner) {
  auto vault = storage::load_vault();
  if (!vault) return {};

  WalletStatus status;
  status.has_vault = true;
  const auto sticks = stick::find_paired_sticks(vault->wallet_id);
  inner.with_session([&](const std::optional<Session>& session) {
    status.unlocked = session && session->wallet_id == vault->wallet_id;
    status.usb_present = counted_stick_present(session, vault->wallet_id, sticks);
  });
  if (status.usb_present) {
    // The counted stick: the session's own, or the first with a key file.
    const auto counted = std::ranges::find_if(sticks, [&](const stick::PairedStick& s) {
      return counted_stick_present(inner, vault->wallet_id, std::span(&s, 1));
    });
    if (counted != sticks.end()) status.usb_mount = to_valid_utf8(counted->mount.string());
  }
  status.addresses_verified = storage::addresses_verified(*vault);
  status.accounts = std::move(vault->accounts);
  return status;
}

}  // namespace tollvane::wallet

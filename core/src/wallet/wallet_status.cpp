/*
 * Builds one status snapshot from the vault file, the drives and the session. The vault is loaded
 * first because its wallet id selects both the drives and the session that matter.
 */
#include "wallet/wallet_status.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "stick/key_file_store.hpp"
#include "storage/vault_file.hpp"
#include "wallet/stick_presence.hpp"
#include "wallet/vault_change.hpp"

namespace tollvane::wallet {

WalletStatus wallet_status(Inner& inner) {
  auto vault = storage::load_vault();
  if (!vault) return {};

  (void)end_session_if_vault_changed(inner, *vault);
  WalletStatus status;
  status.has_vault = true;
  const auto sticks = stick::find_paired_sticks(vault->wallet_id);
  // Both flags are set under one lock, so they describe the same session.
  inner.with_session([&](const std::optional<Session>& session) {
    status.unlocked = session && session->wallet_id == vault->wallet_id;
    status.usb_present = counted_stick_present(session, vault->wallet_id, sticks);
  });
  if (status.usb_present) {
    // The counted stick: the session's own, or the first with a key file.
    const auto counted = std::ranges::find_if(sticks, [&](const stick::PairedStick& s) {
      // Each drive is tested alone, as a span of one. The lock is taken anew, so if the session
      // changes meanwhile the mount may stay unset.
      return counted_stick_present(inner, vault->wallet_id, std::span(&s, 1));
    });
    if (counted != sticks.end()) status.usb_mount = to_valid_utf8(counted->mount.string());
  }
  // Must run before the accounts are moved out.
  status.addresses_verified = inner.derived_here(vault->wallet_id, vault->accounts);
  status.accounts = std::move(vault->accounts);
  return status;
}

}  // namespace tollvane::wallet

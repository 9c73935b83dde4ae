#pragma once
// What the window needs to decide which screen to show.

#include <optional>
#include <string>
#include <vector>

#include "keys/account.hpp"
#include "wallet/inner.hpp"

namespace tollvane::wallet {

struct WalletStatus {
  bool has_vault = false;
  bool unlocked = false;
  bool usb_present = false;
  std::optional<std::string> usb_mount;
  std::vector<keys::AccountMeta> accounts;
  // Every account's addresses were derived from the phrase by this process.
  bool addresses_verified = false;

  friend bool operator==(const WalletStatus&, const WalletStatus&) = default;
};

// Reads the vault, looks for its stick and checks the session, which ends
// when the vault no longer lists its accounts (end_session_if_vault_changed).
// Never fails: an unreadable vault is "no wallet".
[[nodiscard]] WalletStatus wallet_status(Inner& inner);

}  // namespace tollvane::wallet

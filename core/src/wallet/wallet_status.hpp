#pragma once
// What the window needs to decide which screen to show.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vault/records.hpp"
#include "wallet/inner.hpp"

namespace tollvane::wallet {

struct WalletStatus {
  bool has_vault = false;
  bool unlocked = false;
  bool usb_present = false;
  std::optional<std::string> usb_mount;
  std::vector<vault::AccountMeta> accounts;
};

// {"has_vault", "unlocked", "usb_present", "usb_mount", "accounts"} in that order.
[[nodiscard]] nlohmann::ordered_json to_json(const WalletStatus& status);

// Reads the vault, looks for its stick and checks the session. Never fails: an
// unreadable vault is "no wallet".
[[nodiscard]] WalletStatus wallet_status(Inner& inner);

}  // namespace tollvane::wallet

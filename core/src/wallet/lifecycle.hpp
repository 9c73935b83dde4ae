#pragma once
// The commands that report, create, recover, import, unlock and lock a wallet
// and manage its accounts. Each returns the new status or one error chain.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secure.hpp"
#include "wallet/inner.hpp"
#include "wallet/wallet_status.hpp"

namespace tollvane::wallet {

// The status; it fails, once, with the reason when a session ended because
// "vault.json" changed under it (end_session_if_vault_changed), and reports
// the wallet locked after.
[[nodiscard]] Result<WalletStatus> get_status(Inner& inner);

// Worker command. The phrase and password buffers are wiped on every path.
[[nodiscard]] Result<WalletStatus> create_wallet(Inner& inner, SecureString phrase,
                                                 SecureString password, std::string_view mount,
                                                 bool recover);

[[nodiscard]] Result<WalletStatus> import_vault(Inner& inner, std::string_view json);

// Worker command. The password buffer is wiped on every path.
[[nodiscard]] Result<WalletStatus> unlock(Inner& inner, SecureString password);

[[nodiscard]] WalletStatus lock(Inner& inner);

// What lock does, for the watchers that end a session: wipes the session and
// drops any prepared send. Returns whether a session was open.
bool end_session(Inner& inner);

[[nodiscard]] Result<WalletStatus> add_account(Inner& inner, std::string_view name);

[[nodiscard]] Result<WalletStatus> rename_account(Inner& inner, std::uint32_t index,
                                                  std::string_view name);

// Drops any prepared send. Never fails.
void cancel_send(Inner& inner);

}  // namespace tollvane::wallet

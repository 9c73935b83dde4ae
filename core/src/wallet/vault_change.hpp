#pragma once
// While a wallet is unlocked, "vault.json" must keep listing the accounts its
// session derived from the seed. Whoever can write the data directory could
// otherwise swap a receive address under a wallet that reads as unlocked.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "vault/records.hpp"
#include "wallet/inner.hpp"

namespace tollvane::wallet {

// Compares the accounts `vault` lists with those of a session of the same
// wallet; names do not count. On a difference ends the session as lock does,
// notes the reason (Inner::note_session_end) for get_status and the stick
// watcher, and returns it: "vault.json changed while the wallet was unlocked
// (account <n>)", n being the first differing account's index.
std::optional<std::string> end_session_if_vault_changed(Inner& inner,
                                                        const vault::VaultFile& vault);

// For commands that read the accounts: reads the vault and fails with the
// reason above when the session ends now, or ended so and get_status has not
// reported it yet.
[[nodiscard]] Result<void> vault_unchanged(Inner& inner);

}  // namespace tollvane::wallet

#pragma once
// Every command's JSON result, built from the typed values the core returns.
// Key order is part of the contract: the page and scripts read these objects
// as they are written here.

#include <cstdint>
#include <span>

#include "activity/activity.hpp"
#include "base/json.hpp"
#include "base/secure.hpp"
#include "networks/network.hpp"
#include "portfolio/all_networks.hpp"
#include "portfolio/balances.hpp"
#include "portfolio/settings.hpp"
#include "send/max_sendable.hpp"
#include "send/pending_send.hpp"
#include "stick/volumes.hpp"
#include "wallet/send_steps.hpp"
#include "wallet/wallet_status.hpp"

namespace tollvane::app {

// get_status, create_wallet, import_vault, unlock, lock, add_account,
// rename_account: {"has_vault", "unlocked", "usb_present", "usb_mount" (string
// or null), "accounts": [{"index", "name", "evm", "sol"}], "addresses_verified"}.
[[nodiscard]] Json status_reply(const wallet::WalletStatus& status);

// get_networks: [{"id", "name", "kind" ("evm" | "solana"), "chain_id",
// "symbol", "decimals", "explorer", "testnet"}], without endpoints.
[[nodiscard]] Json networks_reply(std::span<const networks::Network> networks);

// list_volumes: [{"name", "mount", "removable", "wallets": [id, ...],
// "test_folder"}].
[[nodiscard]] Json volumes_reply(std::span<const stick::Volume> volumes);

// generate_phrase: the phrase as one string.
[[nodiscard]] Json phrase_reply(const SecureString& phrase);

// get_balances: {"network", "address", "assets": [{"symbol", "address"
// (string or null), "decimals", "raw" (decimal string), "amount", "error"
// (string or null)}]}.
[[nodiscard]] Json balances_reply(const portfolio::Balances& balances);

// get_portfolio: [{"network", "address", "assets": [rows as get_balances's],
// "error" (string or null)}], one per network in registry order.
[[nodiscard]] Json portfolio_reply(std::span<const portfolio::NetworkHoldings> holdings);

// add_token, remove_token: {"network", "address", "symbol", "decimals"}.
[[nodiscard]] Json token_reply(const portfolio::TokenEntry& token);

// prepare_send: {"id", "review": {"network", "network_name", "chain_id",
// "from", "to", "asset", "asset_address" (string or null), "amount", "fee",
// "fee_symbol", "warnings": [text, ...], "token" ({"mint", "program",
// "decimals"} for a Solana token, else null), "notes": [text, ...]}}.
[[nodiscard]] Json review_reply(const wallet::PreparedReview& prepared);

// confirm_send, rebroadcast: {"hash", "explorer_url"}.
[[nodiscard]] Json sent_reply(const send::SentTransaction& sent);

// cancel_send, open_explorer: null.
[[nodiscard]] Json nothing_reply();

// get_activity: [{"network", "account", "from", "to", "asset", "asset_address"
// (string or null), "amount", "fee", "fee_symbol", "nonce" (decimal string or
// null), "blockhash" (string or null), "hash", "explorer_url", "time" (Unix
// seconds), "state" (pending, confirmed, failed, replaced, expired, unknown or
// refused), "block" (number or null), "fee_paid" (string or null), "final"
// (the outcome is beyond a reorganisation), "error" (the node's refusal, or
// null), "replaces", "replaced_by" (hashes or null)}], in the order given.
[[nodiscard]] Json activity_reply(std::span<const activity::Transfer> transfers);

// max_sendable: {"amount", "symbol"}.
[[nodiscard]] Json max_sendable_reply(const send::MaxSendable& max);

// get_settings, set_auto_lock: {"auto_lock_minutes", "tokens": [custom tokens
// as add_token's reply, in file order]}.
[[nodiscard]] Json settings_reply(std::uint32_t auto_lock_minutes,
                                  std::span<const portfolio::TokenEntry> tokens);

}  // namespace tollvane::app

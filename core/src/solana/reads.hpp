#pragma once
// The questions the wallet asks a Solana node, each a thin wrapper around one
// JSON-RPC call that picks out the value it needs. Every read that takes a
// commitment asks for "confirmed".
//
// Reads asked together go through an rpc::CallSet with the requests of
// solana/requests.hpp; from_reply below decodes each reply exactly as the
// read of the same name does.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "networks/network.hpp"
#include "solana/decoders.hpp"
#include "solana/programs.hpp"
#include "solana/token_state.hpp"

namespace tollvane::solana {

// getGenesisHash against the hash the registry fixes for the network's id.
[[nodiscard]] Result<void> check_cluster(const networks::Network& network);
[[nodiscard]] Result<std::uint64_t> get_balance(std::string_view rpc_url, std::string_view address);
[[nodiscard]] Result<Blockhash> latest_blockhash(std::string_view rpc_url);
[[nodiscard]] Result<std::optional<SignatureStatus>> signature_status(std::string_view rpc_url,
                                                                      std::string_view signature);
[[nodiscard]] Result<bool> blockhash_valid(std::string_view rpc_url, std::string_view blockhash);
// Falls back to 5000 lamports for any reply without a fee; only a failed call fails.
[[nodiscard]] Result<std::uint64_t> fee_for_message(std::string_view rpc_url,
                                                    std::span<const std::uint8_t> message);
// SPL Token accounts first, then Token-2022 accounts.
[[nodiscard]] Result<std::vector<TokenHolding>> token_holdings(std::string_view rpc_url,
                                                               std::string_view owner);
[[nodiscard]] Result<bool> account_exists(std::string_view rpc_url, std::string_view address);

namespace from_reply {
[[nodiscard]] Result<void> cluster(const networks::Network& network, Result<Json> reply);
[[nodiscard]] Result<std::uint64_t> balance(Result<Json> reply);
[[nodiscard]] Result<Blockhash> blockhash(Result<Json> reply);
[[nodiscard]] Result<std::uint64_t> fee(Result<Json> reply);
[[nodiscard]] Result<bool> account_exists(Result<Json> reply);
[[nodiscard]] Result<std::optional<AccountInfo>> account_info(Result<Json> reply);
[[nodiscard]] Result<std::uint64_t> rent_exemption(Result<Json> reply);
[[nodiscard]] Result<std::uint64_t> epoch(Result<Json> reply);
// The replies of token_accounts for the SPL Token program, then Token-2022.
[[nodiscard]] Result<std::vector<TokenHolding>> token_holdings(Result<Json> token_program,
                                                               Result<Json> token_2022_program);
}  // namespace from_reply

}  // namespace tollvane::solana

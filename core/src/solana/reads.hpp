#pragma once
// The questions the wallet asks a Solana node, each a thin wrapper around one
// JSON-RPC call that picks out the value it needs. Every read that takes a
// commitment asks for "confirmed".

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "amount/u128.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "networks/network.hpp"

namespace tollvane::solana {

inline constexpr std::string_view kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr std::string_view kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
inline constexpr std::string_view kMainnetGenesis = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";
inline constexpr std::string_view kDevnetGenesis = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";
inline constexpr std::uint64_t kFallbackFeeLamports = 5000;

struct TokenHolding {
  u128 amount = 0;  // never 0
  std::string mint;
  std::uint8_t decimals = 0;
  friend bool operator==(const TokenHolding&, const TokenHolding&) = default;
};

using Blockhash = std::array<std::uint8_t, 32>;

// Reply decoders, pure so they can be tested and fuzzed without a node.
[[nodiscard]] Result<std::uint64_t> decode_balance(const Json& result);
[[nodiscard]] Result<Blockhash> decode_blockhash(const Json& result);
[[nodiscard]] std::uint64_t decode_fee(const Json& result) noexcept;
// Appends the kept holdings of one getTokenAccountsByOwner result.
void decode_holdings(const Json& result, std::vector<TokenHolding>& out);
[[nodiscard]] bool decode_account_exists(const Json& result) noexcept;
// The getGenesisHash result against the hash expected for the network's id.
[[nodiscard]] Result<void> check_genesis_hash(const networks::Network& network, const Json& result);

// getGenesisHash against the expected hash of "solana" or "solana-devnet".
[[nodiscard]] Result<void> check_cluster(const networks::Network& network);
[[nodiscard]] Result<std::uint64_t> get_balance(std::string_view rpc_url, std::string_view address);
[[nodiscard]] Result<Blockhash> latest_blockhash(std::string_view rpc_url);
// Falls back to 5000 lamports for any reply without a fee; only a failed call fails.
[[nodiscard]] Result<std::uint64_t> fee_for_message(std::string_view rpc_url,
                                                    std::span<const std::uint8_t> message);
// SPL Token accounts first, then Token-2022 accounts.
[[nodiscard]] Result<std::vector<TokenHolding>> token_holdings(std::string_view rpc_url,
                                                               std::string_view owner);
[[nodiscard]] Result<bool> account_exists(std::string_view rpc_url, std::string_view address);

}  // namespace tollvane::solana

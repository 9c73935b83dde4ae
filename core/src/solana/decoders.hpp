#pragma once
// The replies of the Solana reads, decoded apart from the calls so they can be
// tested and fuzzed without a node. A reply may have any shape; none of these
// throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amount/u128.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "networks/network.hpp"

namespace tollvane::solana {

inline constexpr std::string_view kMainnetGenesis = networks::kSolanaMainnetGenesis;
inline constexpr std::string_view kDevnetGenesis = networks::kSolanaDevnetGenesis;
inline constexpr std::uint64_t kFallbackFeeLamports = 5000;

struct TokenHolding {
  u128 amount = 0;  // never 0
  std::string mint;
  std::uint8_t decimals = 0;
  friend bool operator==(const TokenHolding&, const TokenHolding&) = default;
};

using Blockhash = std::array<std::uint8_t, 32>;

[[nodiscard]] Result<std::uint64_t> decode_balance(const Json& result);
[[nodiscard]] Result<Blockhash> decode_blockhash(const Json& result);
[[nodiscard]] std::uint64_t decode_fee(const Json& result) noexcept;
// Appends the kept holdings of one getTokenAccountsByOwner result.
void decode_holdings(const Json& result, std::vector<TokenHolding>& out);
[[nodiscard]] bool decode_account_exists(const Json& result) noexcept;
// Errors: "bad getMinimumBalanceForRentExemption response", "bad getEpochInfo
// response".
[[nodiscard]] Result<std::uint64_t> decode_rent_exemption(const Json& result);
[[nodiscard]] Result<std::uint64_t> decode_epoch(const Json& result);

// Where a sent transaction stands once a node has seen it land.
struct SignatureStatus {
  bool failed = false;
  std::string error{};  // the node's description of the failure
  std::uint64_t slot = 0;
  bool finalized = false;  // beyond the reach of a fork

  friend bool operator==(const SignatureStatus&, const SignatureStatus&) = default;
};

// A getSignatureStatuses result for one signature: nullopt while it has not
// reached "confirmed". Error: "bad getSignatureStatuses response".
[[nodiscard]] Result<std::optional<SignatureStatus>> decode_signature_status(const Json& result);

// An isBlockhashValid result. Error: "bad isBlockhashValid response".
[[nodiscard]] Result<bool> decode_blockhash_valid(const Json& result);
// The getGenesisHash result against the hash the registry fixes for the
// network's id; a cluster without one passes.
[[nodiscard]] Result<void> check_genesis_hash(const networks::Network& network, const Json& result);

}  // namespace tollvane::solana

#pragma once
// The Solana half of preparing a send of native SOL.

#include <string_view>

#include "base/error.hpp"
#include "keys/account.hpp"
#include "networks/network.hpp"
#include "send/review.hpp"

namespace tollvane::send {

// Accounts must hold at least this many lamports once they exist.
inline constexpr std::uint64_t kRentExemptMinimum = 890'880;

[[nodiscard]] Result<Review> review_solana(const networks::Network& network,
                                           const keys::AccountMeta& account, std::string_view to,
                                           std::string_view amount);

}  // namespace tollvane::send

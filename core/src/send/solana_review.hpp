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

// Recipients whose lamports only a program can move; the page asks for an
// acknowledgement of each.
inline constexpr const char* kSolToTokenAccountWarning =
    "Recipient is a token account, not a wallet. SOL sent there is lost forever.";
inline constexpr const char* kSolToMintWarning =
    "Recipient is a token mint, not a wallet. SOL sent there is lost forever.";
inline constexpr const char* kSolToProgramAccountWarning =
    "Recipient is owned by a program, not a wallet. SOL sent there may be lost forever.";

[[nodiscard]] Result<Review> review_solana(const networks::Network& network,
                                           const keys::AccountMeta& account, std::string_view to,
                                           std::string_view amount);

}  // namespace tollvane::send

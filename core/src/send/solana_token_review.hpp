#pragma once
// The Solana half of preparing a token send: SPL Token and Token-2022, from
// the sender's associated token account to the recipient's (created in the
// same transaction when missing) or to a token account named directly.

#include <string_view>

#include "base/error.hpp"
#include "keys/account.hpp"
#include "networks/network.hpp"
#include "send/max_sendable.hpp"
#include "send/review.hpp"

namespace tollvane::send {

inline constexpr const char* kTokenAccountWarning =
    "This is a token account, not a wallet address.";

[[nodiscard]] Result<Review> review_solana_token(const networks::Network& network,
                                                 const keys::AccountMeta& account,
                                                 std::string_view to, std::string_view amount,
                                                 std::string_view mint);

// The whole balance of the sender's associated token account for `mint`.
[[nodiscard]] Result<MaxSendable> solana_token_max(const networks::Network& network,
                                                   const keys::AccountMeta& account,
                                                   std::string_view mint);

}  // namespace tollvane::send

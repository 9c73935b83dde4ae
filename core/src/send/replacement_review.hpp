#pragma once
// Reviewing a transfer that takes the nonce of one still waiting for its EVM
// network: the same transfer with higher fees ("speed up"), or a transfer of
// nothing to the sender itself ("cancel"). At most one transfer of a nonce
// lands, so neither can pay twice.

#include <string>
#include <string_view>

#include "activity/activity.hpp"
#include "amount/u128.hpp"
#include "base/error.hpp"
#include "keys/account.hpp"
#include "networks/network.hpp"
#include "send/review.hpp"

namespace tollvane::send {

enum class Replacement { speed_up, cancel };

// The least a replacement's fee cap may be: nodes take a transaction for a
// nonce they already hold only when both caps are at least 10 % higher.
[[nodiscard]] u128 raised_fee(u128 fee) noexcept;

// Reviews the replacement of `original`, one of `account`'s transfers on
// `network`, from its signed bytes: the same nonce; a speed-up keeps the
// recipient, value, call data and gas limit; a cancel sends 0 to the sender
// with 21000 gas. Each fee cap is the raised original or today's plan,
// whichever is higher. The review's pending send names the original in
// `replaces`.
//
// Errors: "only transfers on EVM networks can be sped up or cancelled",
// "only a pending transfer, or one whose outcome is unknown, can be sped up or
// cancelled", "this transfer's signed bytes were not kept; it cannot be sped
// up or cancelled", "the saved transfer does not match its signed bytes",
// "transfer <short id> can no longer be replaced: its nonce has been used",
// the reads' errors, and the balance check's "insufficient <symbol> for amount
// + fee: have <x>, need up to <y>".
[[nodiscard]] Result<Review> review_replacement(const networks::Network& network,
                                                const keys::AccountMeta& account,
                                                const activity::Transfer& original,
                                                Replacement kind);

}  // namespace tollvane::send

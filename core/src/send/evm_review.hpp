/*
 * Declares the one function that takes a network, an account's metadata and the recipient, amount
 * and optional token as unparsed text, and yields either a Review or an error.
 */
#pragma once
// The EVM half of preparing a send.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "keys/account.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "send/review.hpp"

namespace tollvane::send {

[[nodiscard]] Result<Review> review_evm(const networks::Network& network,
                                        const keys::AccountMeta& account, std::string_view to,
                                        std::string_view amount,
                                        std::optional<std::string_view> token);

}  // namespace tollvane::send

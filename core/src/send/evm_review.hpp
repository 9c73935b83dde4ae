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

struct TokenAsset {
  std::string symbol;
  std::uint8_t decimals = 0;
};

// The symbol and decimals of the token at `contract` (`token_text` as the
// user gave it): from the built-in list where it is there, else from the
// contract.
[[nodiscard]] Result<TokenAsset> token_asset(const networks::Network& network,
                                             std::string_view token_text,
                                             const keys::EvmAddress& contract);

[[nodiscard]] Result<Review> review_evm(const networks::Network& network,
                                        const keys::AccountMeta& account, std::string_view to,
                                        std::string_view amount,
                                        std::optional<std::string_view> token);

}  // namespace tollvane::send

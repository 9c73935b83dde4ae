#pragma once
// What one account holds on every network at once, read in one round: the
// reads of all networks go out together, each endpoint's as one batch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "portfolio/balances.hpp"

namespace tollvane::portfolio {

// One network of the portfolio.
struct NetworkHoldings {
  std::string network{};
  std::string address{};
  // The rows get_balances gives, less those that read zero: a row that could
  // not be read stays, with its error, since it may hold something.
  std::vector<AssetBalance> assets{};
  std::optional<std::string> error{};  // why the network could not be read; then no assets
};

// Every network in registry order. Errors: the vault's, "no account with
// index <n>"; a network's own failure is in its entry.
[[nodiscard]] Result<std::vector<NetworkHoldings>> get_portfolio(std::uint32_t account);

}  // namespace tollvane::portfolio

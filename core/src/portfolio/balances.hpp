#pragma once
// What one account holds on one network, as display-ready rows. Needs no
// unlocking: the addresses come from the vault, which keeps them in the clear.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amount/u128.hpp"
#include "base/error.hpp"

namespace tollvane::portfolio {

// One asset of an account: the native coin (no address) or a token.
struct AssetBalance {
  std::string symbol{};
  std::optional<std::string> address{};  // the token's contract or mint
  std::uint8_t decimals = 0;
  u128 raw = 0;
  std::string amount{};                // raw at `decimals`, or "?" when it could not be read
  std::optional<std::string> error{};  // why the balance could not be read
};

struct Balances {
  std::string network{};
  std::string address{};
  std::vector<AssetBalance> assets{};  // the native coin first
};

// A token whose balance cannot be read becomes a row with raw 0, amount "?"
// and its error; the native read failing fails the whole command. Errors: the
// vault's, "unknown network '<id>'", "no account with index <n>", the node's.
[[nodiscard]] Result<Balances> get_balances(std::string_view network_id, std::uint32_t account);

// The row symbol of a Solana holding: the first four characters of the mint,
// "…", the last four.
[[nodiscard]] std::string mint_symbol(std::string_view mint);

}  // namespace tollvane::portfolio

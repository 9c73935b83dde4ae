#pragma once
// What one account holds on one network, as display-ready rows. Needs no
// unlocking: the addresses come from the vault, which keeps them in the clear.

#include <cstdint>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tollvane::portfolio {

// {"network", "address", "assets": [{"symbol", "address", "decimals", "raw",
// "amount", "error"}, ...]}, the native coin first. A token whose balance
// cannot be read becomes a row with its error; the native read failing fails
// the whole command.
[[nodiscard]] Result<Json> get_balances(std::string_view network_id, std::uint32_t account);

// The row symbol of a Solana holding: the first four characters of the mint,
// "…", the last four.
[[nodiscard]] std::string mint_symbol(std::string_view mint);

}  // namespace tollvane::portfolio

#pragma once
// The public description of one account: its EVM and Solana addresses.

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"
#include "vault/records.hpp"

namespace tollvane::keys {

// Derives both keys of account `index`, keeps only their addresses and wipes
// the keys. Errors are those of derive_evm_key.
[[nodiscard]] Result<vault::AccountMeta> derive_account(std::span<const std::uint8_t, 64> seed,
                                                        std::uint32_t index, std::string name);

}  // namespace tollvane::keys

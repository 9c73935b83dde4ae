#pragma once
// The public description of one account: its EVM and Solana addresses.

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace tollvane::keys {

// One account as the vault lists it; the addresses are public.
struct AccountMeta {
  std::uint32_t index = 0;
  std::string name;
  std::string evm;  // EIP-55 text with "0x"
  std::string sol;  // base58

  friend bool operator==(const AccountMeta&, const AccountMeta&) = default;
};

// Derives both keys of account `index`, keeps only their addresses and wipes
// the keys. Errors are those of derive_evm_key.
[[nodiscard]] Result<AccountMeta> derive_account(std::span<const std::uint8_t, 64> seed,
                                                 std::uint32_t index, std::string name);

// The account of `accounts` with `index`, or "no account with index <n>".
[[nodiscard]] Result<AccountMeta> find_account(std::span<const AccountMeta> accounts,
                                               std::uint32_t index);

}  // namespace tollvane::keys

/*
 * Turns a seed and an account index into a record of public addresses, and looks such records up
 * by index. The EVM address comes from a BIP-32 key and the Solana address from a separate key
 * pair, both derived from the same seed and index.
 */
#include "keys/account.hpp"

#include <algorithm>
#include <string>

#include "keys/address.hpp"
#include "keys/base58.hpp"
#include "keys/bip32.hpp"
#include "keys/slip10.hpp"

namespace tollvane::keys {

Result<AccountMeta> derive_account(std::span<const std::uint8_t, 64> seed, std::uint32_t index,
                                   std::string name) {
  AccountMeta meta;
  meta.index = index;
  meta.name = std::move(name);
  {
    auto evm_key = derive_evm_key(seed, index);
    if (!evm_key) return fail(std::move(evm_key).error());
    meta.evm = checksum_address(evm_address_of(*evm_key));
  }
  const SolKeypair sol = derive_sol_keypair(seed, index);
  meta.sol = to_base58(sol.public_key);
  return meta;
}

Result<AccountMeta> find_account(std::span<const AccountMeta> accounts, std::uint32_t index) {
  // Matches the stored index, not the position in the span; with duplicates the first one wins.
  auto found = std::ranges::find(accounts, index, &AccountMeta::index);
  if (found == accounts.end()) return fail("no account with index " + std::to_string(index));
  return *found;
}

}  // namespace tollvane::keys

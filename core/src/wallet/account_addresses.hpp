#pragma once
// An account's addresses as its seed gives them, without the name a user may
// change: what a list of accounts is checked by.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "keys/account.hpp"

namespace tollvane::wallet {

struct AccountAddresses {
  std::uint32_t index = 0;
  std::string evm;
  std::string sol;

  friend bool operator==(const AccountAddresses&, const AccountAddresses&) = default;
};

[[nodiscard]] inline AccountAddresses addresses_of(const keys::AccountMeta& account) {
  return {account.index, account.evm, account.sol};
}

[[nodiscard]] inline std::vector<AccountAddresses> addresses_of(
    std::span<const keys::AccountMeta> accounts) {
  std::vector<AccountAddresses> out;
  out.reserve(accounts.size());
  for (const auto& account : accounts) out.push_back(addresses_of(account));
  return out;
}

// Whether `known` holds an entry for every listed account, with its addresses.
[[nodiscard]] inline bool all_known(std::span<const AccountAddresses> known,
                                    std::span<const keys::AccountMeta> listed) {
  return std::ranges::all_of(listed, [&](const keys::AccountMeta& account) {
    return std::ranges::find(known, addresses_of(account)) != known.end();
  });
}

}  // namespace tollvane::wallet

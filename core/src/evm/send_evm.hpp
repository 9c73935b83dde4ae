#pragma once
// Confirming a reviewed EVM transfer: sign exactly what was shown and
// broadcast it.

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"
#include "evm/transaction.hpp"
#include "networks/network.hpp"

namespace tollvane::evm {

// Checks the chain id, derives key `account`, checks it owns `transfer.from`,
// signs, broadcasts with eth_sendRawTransaction and returns the locally
// computed transaction hash. The key is wiped on every path; the seed stays
// the caller's to wipe. Errors: the chain check's, "signing key does not match
// sender", the node's.
[[nodiscard]] Result<std::string> send_evm(const networks::Network& network, std::uint32_t account,
                                           const EvmTransfer& transfer,
                                           std::span<const std::uint8_t, 64> seed);

}  // namespace tollvane::evm

#pragma once
// Confirming a reviewed EVM transfer: sign exactly what was shown, then hand
// it to the node.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base/error.hpp"
#include "evm/transaction.hpp"
#include "networks/network.hpp"
#include "rpc/rpc_call.hpp"

namespace tollvane::evm {

struct SignedTransfer {
  Bytes raw;         // the signed transaction bytes
  std::string hash;  // "0x" + Keccak-256 of `raw`, computed here, never taken from a node
};

// Checks the chain id, derives key `account`, checks it owns `transfer.from`
// and signs. The key is wiped on every path; the seed stays the caller's to
// wipe. Errors: the chain check's, "signing key does not match sender".
[[nodiscard]] Result<SignedTransfer> sign_for_sending(const networks::Network& network,
                                                      std::uint32_t account,
                                                      const EvmTransfer& transfer,
                                                      std::span<const std::uint8_t, 64> seed);

// eth_sendRawTransaction. A failure says whether the node refused the bytes
// or whether they may have gone out all the same.
[[nodiscard]] std::expected<void, rpc::CallFailure> broadcast(const networks::Network& network,
                                                              const SignedTransfer& signed_tx);

}  // namespace tollvane::evm

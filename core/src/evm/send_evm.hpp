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
#include "rpc/handover.hpp"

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

// eth_sendRawTransaction of signed bytes, and what the node's answer says of
// them: "already known" or "known transaction" count as already there; "nonce
// too low" and "replacement transaction underpriced" as unclear, since the
// transaction holding the nonce may be this very one.
[[nodiscard]] rpc::Delivery broadcast(const networks::Network& network,
                                      std::span<const std::uint8_t> raw);
// What an answer to eth_sendRawTransaction says, by the words above.
[[nodiscard]] rpc::Delivery delivery_of(const std::expected<Json, rpc::CallFailure>& answer);

}  // namespace tollvane::evm

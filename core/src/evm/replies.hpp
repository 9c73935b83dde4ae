#pragma once
// Replies of EVM reads that need more than one ABI or quantity decoder.

#include <optional>
#include <string>

#include "amount/u128.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "networks/network.hpp"

namespace tollvane::evm {

// The eth_chainId result against the network's chain id (low 64 bits count).
[[nodiscard]] Result<void> check_reported_chain_id(const networks::Network& network,
                                                   const Json& result);
// The base fee of an eth_getBlockByNumber result; nullopt when the block has none.
[[nodiscard]] Result<std::optional<u128>> decode_base_fee(const Json& block);

// What a mined transaction's receipt says.
struct Receipt {
  bool succeeded = false;
  u128 block = 0;
  u128 fee_paid = 0;         // gasUsed × effectiveGasPrice + l1Fee where charged, in wei
  std::string block_hash{};  // empty when the node gave none

  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// The number of an eth_getBlockByNumber result; nullopt for null (a tag the
// node does not hold yet). Error: "bad block".
[[nodiscard]] Result<std::optional<u128>> decode_block_number(const Json& block);

// An eth_getTransactionReceipt result: null while the transaction is not
// mined. A receipt without "l1Fee" was charged none. Error: "bad transaction
// receipt".
[[nodiscard]] Result<std::optional<Receipt>> decode_receipt(const Json& result);

}  // namespace tollvane::evm

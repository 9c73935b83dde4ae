/*
 * Decodes replies where a bare quantity is not enough: those with optional fields, several
 * required fields, or a value to compare with the network's settings. Absence and damage are kept
 * apart throughout, with nullopt for something the node does not have and an error for something
 * it sent that cannot be read.
 */
#include "evm/replies.hpp"

#include <string>

#include "evm/abi.hpp"
#include "evm/fees.hpp"

namespace tollvane::evm {

Result<void> check_reported_chain_id(const networks::Network& network, const Json& result) {
  auto reported = decode_quantity(result);
  if (!reported) return fail(std::move(reported).error());
  const auto low = static_cast<std::uint64_t>(*reported);
  if (low != network.chain_id) {
    return fail("RPC node reports chain id " + std::to_string(low) + ", expected " +
                std::to_string(network.chain_id) + " for " + network.name +
                ". Refusing to continue.");
  }
  return {};
}

Result<std::optional<u128>> decode_base_fee(const Json& block) {
  // A null or otherwise non-object block counts as having no base fee, while a fee that is present
  // but unreadable is an error.
  if (!block.is_object()) return std::nullopt;
  const auto it = block.find("baseFeePerGas");
  if (it == block.end() || it->is_null()) return std::nullopt;
  auto fee = decode_quantity(*it);
  if (!fee) return fail(std::move(fee).error());
  return *fee;
}

Result<std::optional<Receipt>> decode_receipt(const Json& result) {
  if (result.is_null()) return std::nullopt;
  // Folds a missing field and an unreadable one into nullopt, as the receipt is refused for
  // either.
  const auto quantity = [&](const char* key) -> std::optional<u128> {
    if (!result.is_object()) return std::nullopt;
    const auto it = result.find(key);
    if (it == result.end()) return std::nullopt;
    auto value = decode_quantity(*it);
    return value ? std::optional<u128>(*value) : std::nullopt;
  };
  const auto status = quantity("status");
  const auto block = quantity("blockNumber");
  const auto gas_used = quantity("gasUsed");
  const auto price = quantity("effectiveGasPrice");
  // Status must be 0 or 1. Receipts that carry a state root instead of a status are refused too.
  if (!status || *status > 1 || !block || !gas_used || !price) {
    return fail("bad transaction receipt");
  }
  // OP-stack networks also charge for posting the transaction on L1.
  u128 l1_fee = 0;
  // The checks above have passed only if the result is an object, so looking up further keys is
  // valid from here on. An l1Fee that is present must decode; it is not quietly taken as zero.
  if (result.contains("l1Fee")) {
    const auto charged = quantity("l1Fee");
    if (!charged) return fail("bad transaction receipt");
    l1_fee = *charged;
  }
  const auto hash = result.find("blockHash");
  // For example, 21000 gas at 2000000000 wei is 42000000000000 wei, and an l1Fee of 1000000000000
  // makes it 43000000000000.
  return Receipt{.succeeded = *status == 1,
                 .block = *block,
                 .fee_paid = saturating_add(saturating_mul(*gas_used, *price), l1_fee),
                 .block_hash = hash != result.end() && hash->is_string() ? hash->get<std::string>()
                                                                         : std::string()};
}

Result<std::optional<u128>> decode_block_number(const Json& block) {
  if (block.is_null()) return std::nullopt;
  if (!block.is_object() || !block.contains("number")) return fail("bad block");
  auto number = decode_quantity(block["number"]);
  if (!number) return fail("bad block");
  return *number;
}

}  // namespace tollvane::evm

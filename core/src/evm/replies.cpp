#include "evm/replies.hpp"

#include <string>

#include "evm/abi.hpp"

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
  if (!block.is_object()) return std::nullopt;
  const auto it = block.find("baseFeePerGas");
  if (it == block.end() || it->is_null()) return std::nullopt;
  auto fee = decode_quantity(*it);
  if (!fee) return fail(std::move(fee).error());
  return *fee;
}

}  // namespace tollvane::evm

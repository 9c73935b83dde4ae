/*
 * Builds the method name and positional parameters of each read without contacting a node, so the
 * same request can be sent alone or queued with others. Token and gas price oracle requests all go
 * through call, which wraps ABI call data in an eth_call. The block tag chosen here decides which
 * state an answer describes.
 */
#include "evm/requests.hpp"

#include "evm/abi.hpp"

namespace tollvane::evm::requests {

MethodCall chain_id() {
  return {"eth_chainId", Json::array()};
}

MethodCall balance(const keys::EvmAddress& address) {
  return {"eth_getBalance", Json::array({address_param(address), "latest"})};
}

// No "from" is given, so the contract must not be asked anything whose answer depends on the
// caller.
MethodCall call(const keys::EvmAddress& contract, std::span<const std::uint8_t> data) {
  Json object = Json::object();
  object["to"] = address_param(contract);
  object["data"] = data_param(data);
  return {"eth_call", Json::array({std::move(object), "latest"})};
}

MethodCall token_balance_of(const keys::EvmAddress& token, const keys::EvmAddress& owner) {
  return call(token, balance_of_call_data(owner));
}

MethodCall token_decimals(const keys::EvmAddress& token) {
  return call(token, kDecimalsSelector);
}

MethodCall token_symbol(const keys::EvmAddress& token) {
  return call(token, kSymbolSelector);
}

MethodCall code(const keys::EvmAddress& address) {
  return {"eth_getCode", Json::array({address_param(address), "latest"})};
}

// The "pending" tag makes the next transaction follow those still waiting; with "latest" it would
// reuse the nonce of the first of them.
MethodCall nonce(const keys::EvmAddress& address) {
  return {"eth_getTransactionCount", Json::array({address_param(address), "pending"})};
}

// The sender matters because the node simulates the transaction as that account, with its balance
// and its rights in the contract. No block tag is passed, so the node applies its default.
MethodCall estimate_gas(const keys::EvmAddress& from, const keys::EvmAddress& to, u128 value,
                        std::span<const std::uint8_t> data) {
  Json object = Json::object();
  object["from"] = address_param(from);
  object["to"] = address_param(to);
  object["value"] = quantity_param(value);
  object["data"] = data_param(data);
  return {"eth_estimateGas", Json::array({std::move(object)})};
}

// The false asks for transaction hashes instead of full transaction objects, which keeps the reply
// small when just header fields are read.
MethodCall latest_block() {
  return {"eth_getBlockByNumber", Json::array({"latest", false})};
}

MethodCall max_priority_fee() {
  return {"eth_maxPriorityFeePerGas", Json::array()};
}

MethodCall gas_price() {
  return {"eth_gasPrice", Json::array()};
}

MethodCall mined_nonce(const keys::EvmAddress& address) {
  return {"eth_getTransactionCount", Json::array({address_param(address), "latest"})};
}

MethodCall receipt(std::string_view transaction_hash) {
  return {"eth_getTransactionReceipt", Json::array({transaction_hash})};
}

// A null reply to this is not a failure: decode_block_number turns it into nullopt.
MethodCall finalized_block() {
  return {"eth_getBlockByNumber", Json::array({"finalized", false})};
}

MethodCall block_number() {
  return {"eth_blockNumber", Json::array()};
}

// Takes a size alone, so the bound can be asked for before the final bytes exist.
MethodCall l1_fee_upper_bound(std::size_t unsigned_tx_size) {
  return call(kGasPriceOracle, l1_fee_upper_bound_call_data(unsigned_tx_size));
}

MethodCall l1_fee(std::span<const std::uint8_t> unsigned_tx) {
  return call(kGasPriceOracle, l1_fee_call_data(unsigned_tx));
}

}  // namespace tollvane::evm::requests

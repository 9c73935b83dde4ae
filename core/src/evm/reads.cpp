#include "evm/reads.hpp"

#include "evm/replies.hpp"
#include "evm/requests.hpp"
#include "evm/symbol.hpp"

namespace tollvane::evm {
namespace {

Result<u128> read_quantity(const Network& network, const rpc::MethodCall& call) {
  auto result = rpc::send(network.rpc_url, call);
  if (!result) return fail(std::move(result).error());
  return decode_quantity(*result);
}

Result<Bytes> read_data(const Network& network, const rpc::MethodCall& call) {
  auto result = rpc::send(network.rpc_url, call);
  if (!result) return fail(std::move(result).error());
  return decode_data(*result);
}

}  // namespace

Result<void> check_chain_id(const Network& network) {
  auto result = rpc::send(network.rpc_url, requests::chain_id());
  if (!result) return fail(std::move(result).error());
  return check_reported_chain_id(network, *result);
}

Result<u128> get_native_balance(const Network& network, const keys::EvmAddress& address) {
  return read_quantity(network, requests::balance(address));
}

Result<Bytes> eth_call(const Network& network, const keys::EvmAddress& contract,
                       std::span<const std::uint8_t> data) {
  return read_data(network, requests::call(contract, data));
}

Result<u128> token_balance_of(const Network& network, const keys::EvmAddress& token,
                              const keys::EvmAddress& owner) {
  auto data = read_data(network, requests::token_balance_of(token, owner));
  if (!data) return fail(std::move(data).error());
  return decode_word(*data);
}

Result<std::uint8_t> token_decimals(const Network& network, const keys::EvmAddress& token) {
  auto data = read_data(network, requests::token_decimals(token));
  if (!data) return fail(std::move(data).error());
  return decode_decimals(*data);
}

Result<std::string> token_symbol(const Network& network, const keys::EvmAddress& token) {
  auto data = read_data(network, requests::token_symbol(token));
  if (!data) return fail(std::move(data).error());
  return decode_symbol(*data);
}

Result<bool> has_code(const Network& network, const keys::EvmAddress& address) {
  auto code = read_data(network, requests::code(address));
  if (!code) return fail(std::move(code).error());
  return !code->empty();
}

Result<u128> get_nonce(const Network& network, const keys::EvmAddress& address) {
  return read_quantity(network, requests::nonce(address));
}

Result<u128> estimate_gas(const Network& network, const keys::EvmAddress& from,
                          const keys::EvmAddress& to, u128 value,
                          std::span<const std::uint8_t> data) {
  return read_quantity(network, requests::estimate_gas(from, to, value, data));
}

Result<std::optional<u128>> latest_base_fee(const Network& network) {
  auto block = rpc::send(network.rpc_url, requests::latest_block());
  if (!block) return fail(std::move(block).error());
  return decode_base_fee(*block);
}

Result<u128> max_priority_fee(const Network& network) {
  return read_quantity(network, requests::max_priority_fee());
}

Result<u128> gas_price(const Network& network) {
  return read_quantity(network, requests::gas_price());
}

Result<u128> get_mined_nonce(const Network& network, const keys::EvmAddress& address) {
  return read_quantity(network, requests::mined_nonce(address));
}

Result<std::optional<Receipt>> transaction_receipt(const Network& network, std::string_view hash) {
  auto result = rpc::send(network.rpc_url, requests::receipt(hash));
  if (!result) return fail(std::move(result).error());
  return decode_receipt(*result);
}

Result<u128> l1_data_fee(const Network& network, std::span<const std::uint8_t> unsigned_tx) {
  // An oracle from before Fjord has no upper bound and reverts; the bytes
  // themselves are then priced at the current L1 fee level.
  if (auto bound = read_data(network, requests::l1_fee_upper_bound(unsigned_tx.size()))) {
    if (auto fee = decode_word(*bound)) return *fee;
  }
  auto data = read_data(network, requests::l1_fee(unsigned_tx));
  if (!data) return fail(std::move(data).error());
  return decode_word(*data);
}

}  // namespace tollvane::evm

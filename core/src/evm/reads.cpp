/*
 * Pairs a request built in evm/requests with a decoder in from_reply, so that a single read is one
 * exchange followed by one decoding step. The decoders take the whole Result of the exchange: a
 * failed call goes in as an error and comes out as the same error, before any decoding. That lets
 * them serve replies collected from an rpc::CallSet as well as those from ask. l1_data_fee works
 * that way, since it has two calls to send together and a choice to make between their answers.
 */
#include "evm/reads.hpp"

#include "evm/replies.hpp"
#include "evm/requests.hpp"
#include "evm/symbol.hpp"
#include "rpc/batch_call.hpp"

namespace tollvane::evm {
namespace {

// Common first step for replies whose result is a string of contract or code bytes. The error is
// moved out of a failed reply, so a caller must not use the Result it passed in again.
Result<Bytes> data_of(Result<Json> reply) {
  if (!reply) return fail(std::move(reply).error());
  return decode_data(*reply);
}

Result<Json> ask(const Network& network, const rpc::MethodCall& call) {
  return rpc::send(network.rpc_url, call);
}

}  // namespace

namespace from_reply {

Result<void> chain_id(const Network& network, Result<Json> reply) {
  if (!reply) return fail(std::move(reply).error());
  return check_reported_chain_id(network, *reply);
}

// For results that are JSON-RPC quantities themselves. Contract return values need word instead,
// which first unpacks the data bytes and then reads an ABI word from them.
Result<u128> quantity(Result<Json> reply) {
  if (!reply) return fail(std::move(reply).error());
  return decode_quantity(*reply);
}

Result<u128> word(Result<Json> reply) {
  auto data = data_of(std::move(reply));
  if (!data) return fail(std::move(data).error());
  return decode_word(*data);
}

Result<std::uint8_t> token_decimals(Result<Json> reply) {
  auto data = data_of(std::move(reply));
  if (!data) return fail(std::move(data).error());
  return decode_decimals(*data);
}

Result<std::string> token_symbol(Result<Json> reply) {
  auto data = data_of(std::move(reply));
  if (!data) return fail(std::move(data).error());
  return decode_symbol(*data);
}

// eth_getCode answers "0x" for an account without code, which leaves no bytes and gives false. A
// failed call stays an error, so "could not ask" is never mistaken for "no contract here".
Result<bool> has_code(Result<Json> reply) {
  auto code = data_of(std::move(reply));
  if (!code) return fail(std::move(code).error());
  return !code->empty();
}

// Three outcomes must stay apart: an error when the call or the decoding failed, nullopt when the
// block carries no base fee, and otherwise the fee, which may be zero.
Result<std::optional<u128>> base_fee(Result<Json> reply) {
  if (!reply) return fail(std::move(reply).error());
  return decode_base_fee(*reply);
}

}  // namespace from_reply

Result<void> check_chain_id(const Network& network) {
  return from_reply::chain_id(network, ask(network, requests::chain_id()));
}

Result<u128> get_native_balance(const Network& network, const keys::EvmAddress& address) {
  return from_reply::quantity(ask(network, requests::balance(address)));
}

// Returns the contract's answer undecoded, and an empty answer is not an error here. The token
// reads add their own decoders on top of the same kind of request.
Result<Bytes> eth_call(const Network& network, const keys::EvmAddress& contract,
                       std::span<const std::uint8_t> data) {
  return data_of(ask(network, requests::call(contract, data)));
}

Result<u128> token_balance_of(const Network& network, const keys::EvmAddress& token,
                              const keys::EvmAddress& owner) {
  return from_reply::word(ask(network, requests::token_balance_of(token, owner)));
}

Result<std::uint8_t> token_decimals(const Network& network, const keys::EvmAddress& token) {
  return from_reply::token_decimals(ask(network, requests::token_decimals(token)));
}

Result<std::string> token_symbol(const Network& network, const keys::EvmAddress& token) {
  return from_reply::token_symbol(ask(network, requests::token_symbol(token)));
}

Result<bool> has_code(const Network& network, const keys::EvmAddress& address) {
  return from_reply::has_code(ask(network, requests::code(address)));
}

Result<u128> get_nonce(const Network& network, const keys::EvmAddress& address) {
  return from_reply::quantity(ask(network, requests::nonce(address)));
}

Result<u128> estimate_gas(const Network& network, const keys::EvmAddress& from,
                          const keys::EvmAddress& to, u128 value,
                          std::span<const std::uint8_t> data) {
  return from_reply::quantity(ask(network, requests::estimate_gas(from, to, value, data)));
}

Result<std::optional<u128>> latest_base_fee(const Network& network) {
  return from_reply::base_fee(ask(network, requests::latest_block()));
}

Result<u128> max_priority_fee(const Network& network) {
  return from_reply::quantity(ask(network, requests::max_priority_fee()));
}

Result<u128> gas_price(const Network& network) {
  return from_reply::quantity(ask(network, requests::gas_price()));
}

// With five mined transactions and two more pending, this gives 5 where get_nonce gives 7; both
// come from eth_getTransactionCount and differ in the block tag alone.
Result<u128> get_mined_nonce(const Network& network, const keys::EvmAddress& address) {
  return from_reply::quantity(ask(network, requests::mined_nonce(address)));
}

// Success holding nullopt means the node answered null, so a caller that polls can tell waiting
// from a failed call.
Result<std::optional<Receipt>> transaction_receipt(const Network& network, std::string_view hash) {
  auto result = ask(network, requests::receipt(hash));
  if (!result) return fail(std::move(result).error());
  return decode_receipt(*result);
}

Result<u128> l1_data_fee(const Network& network, std::span<const std::uint8_t> unsigned_tx) {
  // An oracle from before Fjord has no upper bound and reverts; the bytes
  // themselves are then priced at the current L1 fee level. Both are asked at
  // once, so that costs no second round trip.
  rpc::CallSet calls;
  // add only queues a call and returns the handle by which its reply is taken later, so both must
  // be added before send. The bound needs just the size, the exact price needs the bytes.
  const auto bound = calls.add(network.rpc_url, requests::l1_fee_upper_bound(unsigned_tx.size()));
  const auto priced = calls.add(network.rpc_url, requests::l1_fee(unsigned_tx));
  calls.send();
  auto fee = from_reply::word(calls.take(bound));
  // Any failure of the bound leads to the second reply, be it a revert, a transport error or an
  // undecodable word. When the bound is there, the second reply is left untaken.
  if (fee) return *fee;
  return from_reply::word(calls.take(priced));
}

}  // namespace tollvane::evm

#pragma once
// The questions the wallet asks an EVM node, each one JSON-RPC call on the
// network's endpoint. Transport failures come back unchanged.
//
// Reads asked together go through an rpc::CallSet with the requests of
// evm/requests.hpp; from_reply below decodes each reply exactly as the read
// of the same name does.

#include <optional>
#include <span>

#include "amount/u128.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "evm/abi.hpp"
#include "evm/replies.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"

namespace tollvane::evm {

using networks::Network;

// eth_chainId against the network's chain id; a mismatch refuses to continue.
[[nodiscard]] Result<void> check_chain_id(const Network& network);
[[nodiscard]] Result<u128> get_native_balance(const Network& network,
                                              const keys::EvmAddress& address);
[[nodiscard]] Result<Bytes> eth_call(const Network& network, const keys::EvmAddress& contract,
                                     std::span<const std::uint8_t> data);
[[nodiscard]] Result<u128> token_balance_of(const Network& network, const keys::EvmAddress& token,
                                            const keys::EvmAddress& owner);
[[nodiscard]] Result<std::uint8_t> token_decimals(const Network& network,
                                                  const keys::EvmAddress& token);
[[nodiscard]] Result<std::string> token_symbol(const Network& network,
                                               const keys::EvmAddress& token);
[[nodiscard]] Result<bool> has_code(const Network& network, const keys::EvmAddress& address);
// Next nonce, counting pending transactions.
[[nodiscard]] Result<u128> get_nonce(const Network& network, const keys::EvmAddress& address);
[[nodiscard]] Result<u128> estimate_gas(const Network& network, const keys::EvmAddress& from,
                                        const keys::EvmAddress& to, u128 value,
                                        std::span<const std::uint8_t> data);
// The latest block's base fee, or nullopt on a network without one.
[[nodiscard]] Result<std::optional<u128>> latest_base_fee(const Network& network);
[[nodiscard]] Result<u128> max_priority_fee(const Network& network);
[[nodiscard]] Result<u128> gas_price(const Network& network);
// Next nonce counting only mined transactions.
[[nodiscard]] Result<u128> get_mined_nonce(const Network& network, const keys::EvmAddress& address);
// The receipt of a mined transaction, or nullopt while it is not mined.
[[nodiscard]] Result<std::optional<Receipt>> transaction_receipt(const Network& network,
                                                                 std::string_view hash);
// The L1 data fee an OP-stack network charges for a transaction whose unsigned
// payload is `unsigned_tx`, from its gas price oracle: the oracle's upper bound
// for that size where it has one, else its price for these very bytes. When
// both calls fail, the error is that of the second.
[[nodiscard]] Result<u128> l1_data_fee(const Network& network,
                                       std::span<const std::uint8_t> unsigned_tx);

namespace from_reply {
[[nodiscard]] Result<void> chain_id(const Network& network, Result<Json> reply);
// get_native_balance, get_nonce, estimate_gas, max_priority_fee, gas_price.
[[nodiscard]] Result<u128> quantity(Result<Json> reply);
// token_balance_of.
[[nodiscard]] Result<u128> word(Result<Json> reply);
[[nodiscard]] Result<std::uint8_t> token_decimals(Result<Json> reply);
[[nodiscard]] Result<std::string> token_symbol(Result<Json> reply);
[[nodiscard]] Result<bool> has_code(Result<Json> reply);
[[nodiscard]] Result<std::optional<u128>> base_fee(Result<Json> reply);
}  // namespace from_reply

}  // namespace tollvane::evm

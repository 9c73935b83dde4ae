#pragma once
// The request behind each EVM read. Every read asks about "latest" except the
// nonce, which counts pending transactions.

#include <cstddef>
#include <span>

#include "amount/u128.hpp"
#include "keys/address.hpp"
#include "rpc/method_call.hpp"

namespace tollvane::evm::requests {

using rpc::MethodCall;

[[nodiscard]] MethodCall chain_id();
[[nodiscard]] MethodCall balance(const keys::EvmAddress& address);
// The call object holds exactly "to" and "data".
[[nodiscard]] MethodCall call(const keys::EvmAddress& contract, std::span<const std::uint8_t> data);
[[nodiscard]] MethodCall token_balance_of(const keys::EvmAddress& token,
                                          const keys::EvmAddress& owner);
[[nodiscard]] MethodCall token_decimals(const keys::EvmAddress& token);
[[nodiscard]] MethodCall token_symbol(const keys::EvmAddress& token);
[[nodiscard]] MethodCall code(const keys::EvmAddress& address);
[[nodiscard]] MethodCall nonce(const keys::EvmAddress& address);
[[nodiscard]] MethodCall estimate_gas(const keys::EvmAddress& from, const keys::EvmAddress& to,
                                      u128 value, std::span<const std::uint8_t> data);
[[nodiscard]] MethodCall latest_block();
[[nodiscard]] MethodCall max_priority_fee();
[[nodiscard]] MethodCall gas_price();
// Nonce of the last mined block: transactions below it are settled.
[[nodiscard]] MethodCall mined_nonce(const keys::EvmAddress& address);
[[nodiscard]] MethodCall receipt(std::string_view transaction_hash);
// The newest block the node holds final, by the "finalized" tag.
[[nodiscard]] MethodCall finalized_block();
[[nodiscard]] MethodCall block_number();
// Calls to the gas price oracle of an OP-stack network.
[[nodiscard]] MethodCall l1_fee_upper_bound(std::size_t unsigned_tx_size);
[[nodiscard]] MethodCall l1_fee(std::span<const std::uint8_t> unsigned_tx);

}  // namespace tollvane::evm::requests

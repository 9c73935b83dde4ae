#pragma once
// The request behind each Solana read. Addresses go out as given: the node
// judges them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "rpc/method_call.hpp"

namespace tollvane::solana::requests {

using rpc::MethodCall;

[[nodiscard]] MethodCall genesis_hash();
[[nodiscard]] MethodCall balance(std::string_view address);
[[nodiscard]] MethodCall latest_blockhash();
// The message travels as standard base64 with padding.
[[nodiscard]] MethodCall fee_for_message(std::span<const std::uint8_t> message);
[[nodiscard]] MethodCall token_accounts(std::string_view owner, std::string_view program);
[[nodiscard]] MethodCall account_info(std::string_view address);
[[nodiscard]] MethodCall rent_exemption(std::size_t account_size);
[[nodiscard]] MethodCall epoch_info();
// A signed wire transaction, base64 like the message above; the node checks it
// against "confirmed" state before passing it on.
[[nodiscard]] MethodCall send_transaction(std::span<const std::uint8_t> transaction);
[[nodiscard]] MethodCall signature_status(std::string_view signature);
[[nodiscard]] MethodCall blockhash_valid(std::string_view blockhash);

}  // namespace tollvane::solana::requests

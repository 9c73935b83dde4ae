#pragma once
// The signed transfer as it goes on the wire: one signature, then the message.

#include <array>
#include <cstdint>
#include <span>

#include "solana/transfer.hpp"

namespace tollvane::solana {

using TransferTransaction = std::array<std::uint8_t, kTransferTransactionSize>;

// 0x01 (compact-u16 count of signatures) || signature || message.
[[nodiscard]] TransferTransaction transfer_transaction(std::span<const std::uint8_t, 64> signature,
                                                       const TransferMessage& message) noexcept;

}  // namespace tollvane::solana

#pragma once
// The one transaction the wallet builds: a legacy message with a single
// System Program transfer, and its one-signature wire form.

#include <array>
#include <cstdint>
#include <span>

#include "keys/address.hpp"
#include "solana/reads.hpp"

namespace tollvane::solana {

inline constexpr std::size_t kTransferMessageSize = 150;
inline constexpr std::size_t kTransferTransactionSize = 215;

using TransferMessage = std::array<std::uint8_t, kTransferMessageSize>;
using TransferTransaction = std::array<std::uint8_t, kTransferTransactionSize>;

[[nodiscard]] TransferMessage transfer_message(const keys::SolAddress& from,
                                               const keys::SolAddress& to, std::uint64_t lamports,
                                               const Blockhash& recent_blockhash) noexcept;

// 0x01 (compact-u16 count of signatures) || signature || message.
[[nodiscard]] TransferTransaction transfer_transaction(std::span<const std::uint8_t, 64> signature,
                                                       const TransferMessage& message) noexcept;

}  // namespace tollvane::solana

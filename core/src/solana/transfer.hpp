#pragma once
// Native SOL transfers: the legacy System Program transfer message, signing
// with the account's Ed25519 key and handing the transaction to the node.

#include <array>
#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "keys/address.hpp"
#include "send/pending_send.hpp"
#include "solana/reads.hpp"

namespace tollvane::solana {

inline constexpr std::size_t kTransferMessageSize = 150;
inline constexpr std::size_t kTransferTransactionSize = 215;

using TransferMessage = std::array<std::uint8_t, kTransferMessageSize>;

[[nodiscard]] TransferMessage transfer_message(const keys::SolAddress& from,
                                               const keys::SolAddress& to, std::uint64_t lamports,
                                               const Blockhash& recent_blockhash) noexcept;

// Checks the cluster, derives the account's key pair, signs a message with a
// fresh blockhash and sends it; the id is the base58 signature. The key is
// wiped on every path; the seed stays the caller's to wipe.
[[nodiscard]] Result<send::SentTransaction> send_solana(const send::PendingSend& pending,
                                                        std::span<const std::uint8_t, 64> seed);

}  // namespace tollvane::solana

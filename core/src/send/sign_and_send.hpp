#pragma once
// Signing a reviewed transfer with the account's key and handing it to its
// network.

#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "send/pending_send.hpp"

namespace tollvane::send {

// Signs and broadcasts `pending` on its network and returns the transaction id
// with its explorer link. The seed stays the caller's to wipe. Errors are
// those of evm::send_evm and solana::send_solana.
[[nodiscard]] Result<SentTransaction> sign_and_send(const PendingSend& pending,
                                                    std::span<const std::uint8_t, 64> seed);

}  // namespace tollvane::send

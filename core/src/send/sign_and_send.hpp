#pragma once
// Signing a reviewed transfer with the account's key and handing it to its
// network.

#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "send/pending_send.hpp"

namespace tollvane::send {

// Signs `pending`, records it in the activity file as `unknown`, hands it to
// its network and returns the transaction id with its explorer link; the
// record then reads `pending`. The seed stays the caller's to wipe.
//
// Errors: signing's (nothing sent, nothing recorded); "could not record the
// transfer: <message>" (nothing sent); the node's refusal (the record is
// dropped); and when the outcome cannot be known (time-out, network error,
// HTTP error, another signature returned) the message followed by " — it may
// have been sent as <id>; check <explorer_url> before sending again", the
// record staying `unknown`.
[[nodiscard]] Result<SentTransaction> sign_and_send(const PendingSend& pending,
                                                    std::span<const std::uint8_t, 64> seed);

}  // namespace tollvane::send

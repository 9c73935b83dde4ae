#pragma once
// Signing a reviewed transfer with the account's key and handing it to its
// network.

#include <cstdint>
#include <span>
#include <string>

#include "activity/activity.hpp"
#include "base/error.hpp"
#include "send/pending_send.hpp"

namespace tollvane::send {

// Signs `pending`, records it in the activity file as `unknown` with its
// signed bytes, hands it to its network and returns the transaction id with
// its explorer link; the record then reads `pending`. A node that says it
// already holds this very transaction counts as having taken it. The seed
// stays the caller's to wipe.
//
// Errors: signing's (nothing sent, nothing recorded); "could not record the
// transfer: <message>" (nothing sent); the node's clean refusal of a
// transaction it never had (the record reads `refused`, with the node's
// message as its error, and is not followed); and when the outcome cannot be
// known (time-out, network error, an HTTP error status even with a JSON-RPC
// error body, a nonce the node says is taken, another signature returned) the
// message followed by " — it may have been sent as <id>; check <explorer_url>
// before sending again", the record staying `unknown` and followed.
[[nodiscard]] Result<SentTransaction> sign_and_send(const PendingSend& pending,
                                                    std::span<const std::uint8_t, 64> seed);

// "<error> — it may have been sent as <id>; check <explorer_url> before
// sending again".
[[nodiscard]] std::string may_have_been_sent(const Error& error, const activity::Transfer& record);

}  // namespace tollvane::send

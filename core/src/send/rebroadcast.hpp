#pragma once
// Handing a transfer whose outcome is unknown to its network once more: the
// very bytes signed before, so it cannot pay twice.

#include <string_view>

#include "base/error.hpp"
#include "send/pending_send.hpp"

namespace tollvane::send {

// Finds the record `hash` on `network` (any account), hands its kept signed
// bytes to the network's node and returns its id and explorer link, as a send
// does. A node that takes them or already holds them makes the record
// `pending`. Nothing secret is needed. A refusal leaves the record `unknown`:
// it says only that this node will not take the bytes now, not that the first
// attempt never reached the network, so the transfer is still followed.
//
// Errors: "unknown network '<id>'", "no transfer <hash> on <network name>",
// "only a transfer whose outcome is unknown can be broadcast again", "this
// transfer's signed bytes were not kept; it cannot be broadcast again", "the
// kept signed bytes are not this transfer's"; on Solana "This transfer's
// blockhash has expired; it can no longer land." or the blockhash check's
// read error; the node's refusal; an unclear outcome as a send words it
// (" — it may have been sent as <id>; check <explorer_url> before sending
// again").
[[nodiscard]] Result<SentTransaction> rebroadcast(std::string_view network, std::string_view hash);

}  // namespace tollvane::send

#pragma once
// The two steps of a send that touch the shared state: storing the reviewed
// transfer, and confirming it under the session and the stick.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/error.hpp"
#include "networks/network.hpp"
#include "send/pending_send.hpp"
#include "send/replacement_review.hpp"
#include "send/review.hpp"
#include "wallet/inner.hpp"

namespace tollvane::wallet {

// A stored review: the id confirm_send must be given, and what to show.
struct PreparedReview {
  std::uint64_t id = 0;
  networks::Network network;
  send::ReviewText text;
};

// Reviews the request (send::review_send) and stores it in `inner` under a
// fresh id, replacing any earlier review. On failure nothing is stored and an
// earlier review stays, except when the vault's accounts changed under the
// session: that ends the session and its review (vault_unchanged).
[[nodiscard]] Result<PreparedReview> prepare_send(
    Inner& inner, const send::SendRequest& request,
    const send::Clock& now = std::chrono::steady_clock::now);

// Reviews a replacement of the transfer `hash` on `network`
// (send::review_replacement, for the account that sent it) and stores it like
// prepare_send. Errors: "no transfer <hash> on <network>", the vault's, then
// those of the review.
[[nodiscard]] Result<PreparedReview> prepare_replacement(
    Inner& inner, std::string_view network, std::string_view hash, send::Replacement kind,
    const send::Clock& now = std::chrono::steady_clock::now);

// Takes the stored review out first, whatever happens next; then signing needs
// an unlocked session and the paired stick at this moment. Errors: "Nothing to
// confirm", "This review is out of date. Prepare the transaction again.",
// "Review expired (fees/nonce may have changed). Prepare it again.", "Signing
// is locked. Plug in your USB and unlock.", "Paired USB is not connected.",
// then those of send::sign_and_send.
[[nodiscard]] Result<send::SentTransaction> confirm_send(
    Inner& inner, std::uint64_t id, const send::Clock& now = std::chrono::steady_clock::now);

}  // namespace tollvane::wallet

#pragma once
// Confirming a send: the review is taken out first, whatever happens next;
// signing needs an unlocked session and the paired stick at this moment.

#include <cstdint>

#include "base/error.hpp"
#include "send/pending_send.hpp"
#include "send/review.hpp"

namespace tollvane::wallet {
class Inner;
}

namespace tollvane::send {

inline constexpr std::chrono::seconds kReviewLifetime{120};

[[nodiscard]] Result<SentTransaction> confirm_send(
    wallet::Inner& inner, std::uint64_t id, const Clock& now = std::chrono::steady_clock::now);

}  // namespace tollvane::send

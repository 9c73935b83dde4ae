#pragma once
// Following sent transfers until their networks settle them: confirmed,
// failed, replaced by another with the same nonce, or expired.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "activity/activity.hpp"

namespace tollvane::send {

// How long after it was sent a transfer is followed at most.
inline constexpr std::uint64_t kFollowSeconds = 24 * 60 * 60;

// Whether `transfer` still waits for its network at `now` (Unix seconds).
[[nodiscard]] bool is_followed(const activity::Transfer& transfer, std::uint64_t now) noexcept;

// When the next round is due: in 2 s while a followed transfer is less than a
// minute old, in 15 s while any is followed, never (nullopt) when none is.
[[nodiscard]] std::optional<std::chrono::seconds> follow_delay(
    std::span<const activity::Transfer> transfers, std::uint64_t now) noexcept;

// Asks each followed transfer's network where it stands and records what
// changed. EVM: a receipt settles it as confirmed or failed with the fee paid;
// the account's mined nonce passing it without one means replaced. Solana: a
// confirmed status settles it as confirmed or failed; a blockhash no longer
// valid without one means expired. A network that cannot be asked is asked
// again next round. Returns whether any record changed.
bool follow_round(std::uint64_t now);

}  // namespace tollvane::send

#pragma once
// Following sent transfers until their networks settle them for good:
// confirmed or failed in a block beyond the reach of a reorganisation,
// replaced by another with the same nonce, or expired.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "activity/activity.hpp"

namespace tollvane::send {

// How long after it was sent a transfer is followed at most.
inline constexpr std::uint64_t kFollowSeconds = 24 * 60 * 60;
// How long a transfer is still followed after it was found replaced or
// expired: a node whose back ends lag may show its receipt or status late.
inline constexpr std::uint64_t kLingerSeconds = 10 * 60;
// How deep an EVM block must lie to count as final on a node that offers no
// "finalized" block.
inline constexpr std::uint64_t kFinalDepth = 64;

// Whether `transfer` still waits for its network at `now` (Unix seconds):
// pending or unknown, confirmed or failed but not final, or replaced or
// expired less than kLingerSeconds ago. Refused transfers never are.
[[nodiscard]] bool is_followed(const activity::Transfer& transfer, std::uint64_t now) noexcept;

// Whether `transfer` is followed and not known to be in a block: sending the
// same again may pay twice.
[[nodiscard]] bool may_still_land(const activity::Transfer& transfer, std::uint64_t now) noexcept;

// When the next round is due: in 2 s while a pending or unknown transfer is
// less than a minute old, in 15 s while any is followed, never (nullopt)
// when none is.
[[nodiscard]] std::optional<std::chrono::seconds> follow_delay(
    std::span<const activity::Transfer> transfers, std::uint64_t now) noexcept;

// Asks each followed transfer's network where it stands, all reads of a
// round to one endpoint in one request, and records what changed. The
// records of a damaged activity file are followed as far as they can be read.
// EVM: a receipt settles it as confirmed or failed with the fee paid and its
// block; the account's mined nonce passing it without one means replaced; a
// late receipt still turns a replaced one into confirmed or failed. A landed
// transfer turns final once the node's finalized block (else a block 64 deep)
// reaches its block, and goes back to pending when its receipt disappears or
// names another block.
// Solana: a confirmed or finalized status settles it as confirmed or failed, a
// finalized one as final; a blockhash no longer valid without one means
// expired, until a late status says otherwise; a landed transfer whose status
// disappears goes back to pending.
// A network that cannot be asked is asked again next round. Returns whether
// any record changed.
bool follow_round(std::uint64_t now);

}  // namespace tollvane::send

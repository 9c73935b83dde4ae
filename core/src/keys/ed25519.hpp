#pragma once
// Ed25519 signatures (RFC 8032, pure: the message itself is signed, not a
// hash of it) made from a 32-byte secret seed.

#include <array>
#include <cstdint>
#include <span>

#include "base/secure.hpp"

namespace tollvane::keys {

using Ed25519Signature = std::array<std::uint8_t, 64>;

// R || S over `message`. The expanded signing key lives only inside the call
// and is wiped before it returns.
[[nodiscard]] Ed25519Signature ed25519_sign(const Secret<32>& secret,
                                            std::span<const std::uint8_t> message) noexcept;

}  // namespace tollvane::keys

#pragma once
// Keccak-256 as Ethereum uses it: the original Keccak padding (0x01), not the
// SHA3-256 padding (0x06) that standard libraries provide.

#include <array>
#include <cstdint>
#include <span>

namespace tollvane::keys {

[[nodiscard]] std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data) noexcept;

}  // namespace tollvane::keys

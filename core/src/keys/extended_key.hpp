#pragma once
// A node of a hierarchical key tree: a 32-byte key and its chain code.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "base/secure.hpp"

namespace tollvane::keys {

struct ExtendedKey {
  Secret<32> key;
  Secret<32> chain_code;
};

// HMAC-SHA512 under `hmac_key` over the concatenated `parts`; the left half
// becomes the key, the right half the chain code.
[[nodiscard]] ExtendedKey hmac_sha512_split(
    std::span<const std::uint8_t> hmac_key,
    std::initializer_list<std::span<const std::uint8_t>> parts) noexcept;

// Big-endian bytes of a child index, as both derivation schemes serialise it.
[[nodiscard]] inline std::array<std::uint8_t, 4> index_bytes(std::uint32_t index) noexcept {
  return {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
          static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
}

inline constexpr std::uint32_t kHardened = 0x80000000;

}  // namespace tollvane::keys

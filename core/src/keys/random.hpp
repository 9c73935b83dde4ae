#pragma once
// The operating system's secure random source. There is no fallback: if it
// fails, the program stops with "OS random number generator unavailable".

#include <cstdint>
#include <span>

#include "base/secure.hpp"

namespace tollvane::keys {

// Fills `out` from the OS source or stops the process.
void random_fill(std::span<std::uint8_t> out) noexcept;

// `count` random bytes (8, 16, 24 or 32 in this program), in a wiping buffer.
[[nodiscard]] SecureBytes random_bytes(std::size_t count);

template <std::size_t N>
[[nodiscard]] Secret<N> random_secret() {
  Secret<N> s;
  random_fill(s.span());
  return s;
}

}  // namespace tollvane::keys

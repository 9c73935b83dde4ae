#pragma once
// Byte values written the way a test reads best: hex digits, plain text, or
// the hex of a fixed-size value such as an EVM address. Malformed hex fails
// the calling test and gives zeros, so a typo in a vector shows up as the
// typo, not as a wrong result further on.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/hex.hpp"
#include "keys/address.hpp"

namespace tollvane::testing_support {

// Hex digits of any even length, either case, without "0x".
inline std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  auto decoded = from_hex(hex);
  EXPECT_TRUE(decoded) << hex;
  return decoded ? std::vector<std::uint8_t>(decoded->begin(), decoded->end())
                 : std::vector<std::uint8_t>{};
}

// The bytes of `text` as written.
inline std::vector<std::uint8_t> text_bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Exactly N bytes of hex, without "0x".
template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view hex) {
  std::array<std::uint8_t, N> out{};
  EXPECT_TRUE(from_hex_exact(hex, out)) << hex;
  return out;
}

// An EVM address from its 40 hex digits, with or without "0x". The case is
// not checked against EIP-55: this is plain hex, independent of the address
// parser that tests check.
inline keys::EvmAddress evm_address(std::string_view hex) {
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  return hex_array<20>(hex);
}

}  // namespace tollvane::testing_support

#pragma once
// Hexadecimal text: lower-case output, either case accepted on input.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secure.hpp"

namespace tollvane {

// The value of one hex digit (0-9, a-f, A-F), or -1 for any other character.
[[nodiscard]] constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lower-case hex digit for a value from 0 to 15.
[[nodiscard]] constexpr char hex_digit(unsigned value) noexcept {
  return "0123456789abcdef"[value & 0x0f];
}

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

// Writes the hex of `bytes` into a wiping string, for secrets.
[[nodiscard]] SecureString to_hex_secure(std::span<const std::uint8_t> bytes);

// Decodes hex text of any even length. Errors: "Odd number of digits",
// "Invalid character 'c' at position i" (byte position, first offender).
[[nodiscard]] Result<SecureBytes> from_hex(std::string_view text);

// Decodes hex text into exactly out.size() bytes. Adds "Invalid string length"
// when the digit count does not match. Nothing is written on failure.
[[nodiscard]] Result<void> from_hex_exact(std::string_view text, std::span<std::uint8_t> out);

// True if every character is 0-9, a-f or A-F.
[[nodiscard]] bool is_hex_digits(std::string_view text) noexcept;

}  // namespace tollvane

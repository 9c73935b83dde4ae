/*
 * Converts bytes to hex text and back, with a variant that builds the text in a SecureString. Both
 * decoders check the length first, then every digit, and only then call decode_into, which does no
 * checking of its own. Errors name the first bad byte and its position.
 */
#include "base/hex.hpp"

#include <cstdio>

namespace tollvane {
namespace {

// Quotes an offending byte the way a character literal is shown: printable
// ASCII as 'c', the rest as '\u{hh}'.
std::string quote_byte(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '\\') return "'\\\\'";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  char buf[16];
  std::snprintf(buf, sizeof buf, "'\\u{%x}'", c);
  return buf;
}

// Checks every digit; returns the error for the first offender.
Result<void> check_digits(std::string_view text) {
  // Positions are zero-based byte offsets, so a multi-byte UTF-8 character is reported by its
  // first byte.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hex_digit_value(text[i]) < 0) {
      return fail("Invalid character " + quote_byte(static_cast<unsigned char>(text[i])) +
                  " at position " + std::to_string(i));
    }
  }
  return {};
}

// Needs text already passed by check_digits and room for half its length in out.
void decode_into(std::string_view text, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    // The first digit of a pair is the high half: "1f" gives 1 << 4 | 15, which is 31.
    out[i] = static_cast<std::uint8_t>(hex_digit_value(text[2 * i]) << 4 |
                                       hex_digit_value(text[2 * i + 1]));
  }
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(hex_digit(b >> 4));
    out.push_back(hex_digit(b & 0x0f));
  }
  return out;
}

SecureString to_hex_secure(std::span<const std::uint8_t> bytes) {
  SecureString out;
  // Reserving the full length up front keeps the string from regrowing and copying the digits
  // between buffers.
  out.storage().reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.storage().push_back(hex_digit(b >> 4));
    out.storage().push_back(hex_digit(b & 0x0f));
  }
  return out;
}

// Empty text is valid and gives empty bytes.
Result<SecureBytes> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return fail("Odd number of digits");
  if (auto ok = check_digits(text); !ok) return fail(std::move(ok).error());
  SecureBytes out(text.size() / 2);
  decode_into(text, out.data());
  return out;
}

// The text must fill out exactly, and out is untouched on any error, since writing starts after
// the last check.
Result<void> from_hex_exact(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() % 2 != 0) return fail("Odd number of digits");
  if (text.size() != out.size() * 2) return fail("Invalid string length");
  if (auto ok = check_digits(text); !ok) return ok;
  decode_into(text, out.data());
  return {};
}

// True for empty text and for an odd number of digits, so it does not by itself mean that from_hex
// will accept the text.
bool is_hex_digits(std::string_view text) noexcept {
  for (char c : text) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

}  // namespace tollvane

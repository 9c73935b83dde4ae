/*
 * Converts between bytes and base58 text by long multiplication on little-endian digit vectors.
 * Leading zero bytes have no numeric value, so both directions count them apart and write them
 * back in front. The remaining digits are fed in from the most significant end, and the result is
 * reversed on output. Decoding also enforces a byte limit while it runs.
 */
#include "keys/base58.hpp"

#include <algorithm>
#include <array>

namespace tollvane::keys {
namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Maps each possible byte to its digit value, or -1 outside the alphabet; built at compile time
// from kAlphabet so the two cannot disagree.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> v{};
  v.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return v;
}();

}  // namespace

std::string to_base58(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;

  // Base-58 digits, least significant first; log(256)/log(58) < 1.37.
  std::vector<std::uint8_t> digits;
  // For 32 bytes without leading zeros this reserves 32 * 137 / 100 + 1 = 44 digits.
  digits.reserve((bytes.size() - zeros) * 137 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    std::uint32_t carry = bytes[i];
    // Multiplies the number so far by 256 and adds the next byte. For 01 00 the digits go from {1}
    // to {24, 4}, since 256 = 4 * 58 + 24, which is written "5R".
    for (auto& d : digits) {
      carry += static_cast<std::uint32_t>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry != 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }

  std::string out(zeros, '1');
  out.reserve(zeros + digits.size());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kAlphabet[*it]);
  return out;
}

std::expected<std::vector<std::uint8_t>, Base58Error> from_base58(std::string_view text,
                                                                  std::size_t max_bytes) {
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return kValues[static_cast<unsigned char>(c)] >= 0; })) {
    return std::unexpected(Base58Error::bad_character);
  }
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  // Also keeps max_bytes - ones below from wrapping around.
  if (ones > max_bytes) return std::unexpected(Base58Error::too_long);

  // Bytes of the value after the leading '1's, least significant first.
  std::vector<std::uint8_t> value;
  value.reserve(max_bytes - ones + 1);
  for (std::size_t i = ones; i < text.size(); ++i) {
    std::uint32_t carry = static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
    // Multiplies by 58 and adds the next digit: "5R" gives 4, then 4 * 58 + 24 = 256, stored as
    // {0, 1}.
    for (auto& b : value) {
      carry += static_cast<std::uint32_t>(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry != 0) {
      // Checked before each new byte, so value cannot outgrow the limit however long the text is.
      if (ones + value.size() >= max_bytes) return std::unexpected(Base58Error::too_long);
      value.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }

  std::vector<std::uint8_t> out(ones, 0);
  out.insert(out.end(), value.rbegin(), value.rend());
  return out;
}

}  // namespace tollvane::keys

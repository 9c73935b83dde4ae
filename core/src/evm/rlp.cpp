#include "evm/rlp.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tollvane::evm::rlp {
namespace {

constexpr std::size_t kShortLimit = 56;

// The header of a payload of `length` bytes; `short_base` is 0x80 for strings
// and 0xC0 for lists, and long forms start 55 past it.
void append_header(Bytes& out, std::uint8_t short_base, std::size_t length) {
  if (length < kShortLimit) {
    out.push_back(static_cast<std::uint8_t>(short_base + length));
    return;
  }
  std::array<std::uint8_t, sizeof(std::size_t)> digits{};
  std::size_t count = 0;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    digits[digits.size() - 1 - count++] = static_cast<std::uint8_t>(rest & 0xff);
  }
  out.push_back(static_cast<std::uint8_t>(short_base + kShortLimit - 1 + count));
  out.insert(out.end(), digits.end() - static_cast<std::ptrdiff_t>(count), digits.end());
}

}  // namespace

Bytes encode_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 1 && bytes[0] < 0x80) return Bytes{bytes[0]};
  Bytes out;
  out.reserve(bytes.size() + 9);
  append_header(out, 0x80, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes encode_big_endian(std::span<const std::uint8_t> value) {
  const auto first =
      std::find_if(value.begin(), value.end(), [](std::uint8_t b) { return b != 0; });
  return encode_bytes(value.subspan(static_cast<std::size_t>(first - value.begin())));
}

Bytes encode_uint(u128 value) {
  std::array<std::uint8_t, 16> digits{};
  for (std::size_t i = digits.size(); i-- > 0; value >>= 8) {
    digits[i] = static_cast<std::uint8_t>(value & 0xff);
  }
  return encode_big_endian(digits);
}

Bytes encode_list(std::span<const Bytes> items) {
  std::size_t length = 0;
  for (const auto& item : items) length += item.size();
  Bytes out;
  out.reserve(length + 9);
  append_header(out, 0xc0, length);
  for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

}  // namespace tollvane::evm::rlp

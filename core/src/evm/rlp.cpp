/*
 * Writes and reads RLP. Encoding works from the inside out: strings and integers become complete
 * items, which encode_list joins behind a header. Decoding goes the other way, with take_item
 * consuming one item from the front of a span and calling itself for the contents of a list. The
 * reader accepts one form per value, the same one the encoders write.
 */
#include "evm/rlp.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tollvane::evm::rlp {
namespace {

// Payloads of 0 to 55 bytes have their length in the header byte itself; from 56 on, the length
// follows in bytes of its own.
constexpr std::size_t kShortLimit = 56;

// The header of a payload of `length` bytes; `short_base` is 0x80 for strings
// and 0xC0 for lists, and long forms start 55 past it.
void append_header(Bytes& out, std::uint8_t short_base, std::size_t length) {
  if (length < kShortLimit) {
    out.push_back(static_cast<std::uint8_t>(short_base + length));
    return;
  }
  // Length 1024 is 0x0400, so count ends at 2 and a string's header is 0xb9 0x04 0x00, where 0xb9
  // is 0x80 + 55 + 2.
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
  // A byte below 0x80 is its own encoding. 0x80 itself needs a header and becomes 0x81 0x80, and
  // an empty string becomes 0x80.
  if (bytes.size() == 1 && bytes[0] < 0x80) return Bytes{bytes[0]};
  Bytes out;
  // Room for the largest header: one byte plus up to eight length bytes.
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

// The header counts the items' encoded bytes, their own headers included. No items give 0xc0.
Bytes encode_list(std::span<const Bytes> items) {
  std::size_t length = 0;
  for (const auto& item : items) length += item.size();
  Bytes out;
  out.reserve(length + 9);
  append_header(out, 0xc0, length);
  for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

namespace {

std::unexpected<Error> malformed() {
  return fail("malformed RLP");
}

// The item at the front of `in`: decoded, with `in` advanced past it.
Result<Item> take_item(std::span<const std::uint8_t>& in, int depth_left) {
  if (in.empty()) return malformed();
  const std::uint8_t head = in[0];
  if (head < 0x80) {
    in = in.subspan(1);
    return Item{.bytes = Bytes{head}};
  }
  const bool is_list = head >= 0xc0;
  const std::uint8_t base = is_list ? 0xc0 : 0x80;
  std::size_t length = 0;
  std::size_t header = 1;
  const std::size_t short_length = static_cast<std::size_t>(head - base);
  if (short_length < kShortLimit) {
    length = short_length;
  } else {
    // A head of 0xf8 is 56 past 0xc0, so one length byte follows.
    const std::size_t digits = short_length - (kShortLimit - 1);
    // The size test must come before in[1] is read. Four length bytes at most also keep the shifts
    // below from overflowing.
    if (digits > sizeof(std::uint32_t) || in.size() < 1 + digits || in[1] == 0) return malformed();
    for (std::size_t i = 0; i < digits; ++i) length = (length << 8) | in[1 + i];
    if (length < kShortLimit) return malformed();
    header += digits;
  }
  // The header is known to fit by now, so this subtraction cannot wrap, whereas adding header and
  // length might.
  if (in.size() - header < length) return malformed();
  const auto payload = in.subspan(header, length);
  in = in.subspan(header + length);
  Item item{.is_list = is_list};
  if (!is_list) {
    if (length == 1 && payload[0] < 0x80) return malformed();
    item.bytes.assign(payload.begin(), payload.end());
    return item;
  }
  // Strings are still accepted at depth zero, lists are not, even empty ones. With a depth of 1, a
  // list of strings passes and a list within it is refused.
  if (depth_left == 0) return malformed();
  // rest covers this list's payload alone, so an inner item that claims more than its list holds
  // is refused.
  for (auto rest = payload; !rest.empty();) {
    auto inner = take_item(rest, depth_left - 1);
    if (!inner) return inner;
    item.items.push_back(std::move(*inner));
  }
  return item;
}

}  // namespace

Result<Item> decode(std::span<const std::uint8_t> encoded, int max_depth) {
  auto item = take_item(encoded, max_depth);
  if (!item) return item;
  if (!encoded.empty()) return malformed();
  return item;
}

// The empty string is zero, as encode_uint writes it; a single zero byte is refused.
Result<u128> decode_uint(const Item& item) {
  if (item.is_list || item.bytes.size() > 16 || (!item.bytes.empty() && item.bytes[0] == 0)) {
    return malformed();
  }
  u128 value = 0;
  for (auto b : item.bytes) value = (value << 8) | b;
  return value;
}

}  // namespace tollvane::evm::rlp

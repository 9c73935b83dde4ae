#pragma once
// Recursive Length Prefix encoding, the byte format of Ethereum transactions.
// Each function returns one complete item; lists take items already encoded.

#include <cstdint>
#include <span>
#include <vector>

#include "amount/u128.hpp"
#include "base/error.hpp"

namespace tollvane::evm {

using Bytes = std::vector<std::uint8_t>;

namespace rlp {

[[nodiscard]] Bytes encode_bytes(std::span<const std::uint8_t> bytes);
// A big-endian integer of any width: leading zero bytes are dropped, so zero
// is the empty string.
[[nodiscard]] Bytes encode_big_endian(std::span<const std::uint8_t> value);
[[nodiscard]] Bytes encode_uint(u128 value);
[[nodiscard]] Bytes encode_list(std::span<const Bytes> items);

// One decoded item: a string's bytes, or a list's items.
struct Item {
  bool is_list = false;
  Bytes bytes{};
  std::vector<Item> items{};
};

// Decodes exactly one canonical item that fills `encoded`, lists nested at
// most `max_depth` deep. Non-canonical forms (a single byte below 0x80 in a
// header, long forms for short payloads, leading zeros in a length) are
// refused, as nodes refuse them. Error: "malformed RLP".
[[nodiscard]] Result<Item> decode(std::span<const std::uint8_t> encoded, int max_depth = 4);

// The integer a string item holds: at most 16 bytes, no leading zero byte.
// Error: "malformed RLP".
[[nodiscard]] Result<u128> decode_uint(const Item& item);

}  // namespace rlp
}  // namespace tollvane::evm

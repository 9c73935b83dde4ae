#pragma once
// Recursive Length Prefix encoding, the byte format of Ethereum transactions.
// Each function returns one complete item; lists take items already encoded.

#include <cstdint>
#include <span>
#include <vector>

#include "amount/u128.hpp"

namespace tollvane::evm {

using Bytes = std::vector<std::uint8_t>;

namespace rlp {

[[nodiscard]] Bytes encode_bytes(std::span<const std::uint8_t> bytes);
// A big-endian integer of any width: leading zero bytes are dropped, so zero
// is the empty string.
[[nodiscard]] Bytes encode_big_endian(std::span<const std::uint8_t> value);
[[nodiscard]] Bytes encode_uint(u128 value);
[[nodiscard]] Bytes encode_list(std::span<const Bytes> items);

}  // namespace rlp
}  // namespace tollvane::evm

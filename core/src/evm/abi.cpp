/*
 * Builds the hex parameters and call data of EVM requests and decodes the replies. Outgoing call
 * data is a four-byte selector followed by 32-byte big-endian words appended to one buffer, so
 * arguments must be added in order. Incoming JSON strings lose their "0x" prefixes and become a
 * number or raw bytes, and the word decoders work on raw bytes. Numbers are held in 128 bits, and
 * a larger one is reported as a failed Result, never truncated.
 */
#include "evm/abi.hpp"

#include <algorithm>
#include <string_view>

#include "base/hex.hpp"

namespace tollvane::evm {
namespace {

// Every leading "0x" goes, so a doubled prefix still reads.
std::string_view strip_prefixes(std::string_view text) noexcept {
  while (text.starts_with("0x")) text.remove_prefix(2);
  return text;
}

// Base 16 with an optional leading '+'; the first fault from the left decides
// the message, so leading zeros never count against the width.
Result<u128> parse_hex_u128(std::string_view text) {
  // A bare "0x" arrives here as empty text and reads as zero.
  if (text.empty()) return u128{0};
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return fail("invalid digit found in string");
  }
  u128 value = 0;
  for (char c : text) {
    const int d = hex_digit_value(c);
    if (d < 0) return fail("invalid digit found in string");
    // Checked before the shift, which would push the top four bits out; 32 significant digits fit
    // and a 33rd fails.
    if (value >> 124 != 0) return fail("number too large to fit in target type");
    value = value << 4 | static_cast<u128>(d);
  }
  return value;
}

// Pads on the left to 32 bytes, so a 20-byte address gets 12 zeros. The tail must not exceed 32
// bytes, or the unsigned subtraction wraps.
void append_word(Bytes& out, std::span<const std::uint8_t> tail) {
  out.insert(out.end(), 32 - tail.size(), 0);
  out.insert(out.end(), tail.begin(), tail.end());
}

void append_number_word(Bytes& out, u128 value) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) bytes[15 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  append_word(out, bytes);
}

}  // namespace

std::string quantity_param(u128 value) {
  std::string digits;
  // Digits come out lowest first and are reversed below: 26 gives "a1", then "1a". Testing at the
  // end gives zero its single digit.
  do {
    digits.push_back(hex_digit(static_cast<unsigned>(value & 0x0f)));
    value >>= 4;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return "0x" + digits;
}

std::string address_param(const keys::EvmAddress& address) {
  return "0x" + to_hex(address);
}

std::string data_param(std::span<const std::uint8_t> bytes) {
  return "0x" + to_hex(bytes);
}

Result<u128> decode_quantity(const Json& result) {
  if (!result.is_string()) {
    // The replace handler keeps dump from throwing when the reply holds invalid UTF-8.
    return fail("expected hex quantity, got " +
                result.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  return parse_hex_u128(strip_prefixes(result.get_ref<const std::string&>()));
}

Result<Bytes> decode_data(const Json& result) {
  if (!result.is_string()) return fail("expected hex data");
  auto bytes = from_hex(strip_prefixes(result.get_ref<const std::string&>()));
  if (!bytes) return fail(std::move(bytes).error());
  // from_hex returns a vector with the wiping allocator, a different type, so the bytes are copied
  // into a plain one.
  return Bytes(bytes->begin(), bytes->end());
}

Result<u128> decode_word(std::span<const std::uint8_t> data) {
  if (data.size() < 32) return fail("short ABI word");
  // The first 16 bytes are the high half of the big-endian word and must be zero for the rest to
  // fit; data after byte 32 is ignored.
  if (std::any_of(data.begin(), data.begin() + 16, [](std::uint8_t b) { return b != 0; })) {
    return fail("value exceeds 128 bits");
  }
  u128 value = 0;
  for (std::size_t i = 16; i < 32; ++i) value = value << 8 | data[i];
  return value;
}

Result<std::uint8_t> decode_decimals(std::span<const std::uint8_t> data) {
  auto word = decode_word(data);
  if (!word) return fail(std::move(word).error());
  if (*word > 255) return fail("bad decimals");
  return static_cast<std::uint8_t>(*word);
}

Bytes transfer_call_data(const keys::EvmAddress& recipient, u128 amount) {
  Bytes out(kTransferSelector.begin(), kTransferSelector.end());
  out.reserve(68);
  append_word(out, recipient);
  append_number_word(out, amount);
  return out;
}

Bytes balance_of_call_data(const keys::EvmAddress& owner) {
  Bytes out(kBalanceOfSelector.begin(), kBalanceOfSelector.end());
  out.reserve(36);
  append_word(out, owner);
  return out;
}

Bytes l1_fee_upper_bound_call_data(std::size_t unsigned_tx_size) {
  Bytes out(kL1FeeUpperBoundSelector.begin(), kL1FeeUpperBoundSelector.end());
  append_number_word(out, unsigned_tx_size);
  return out;
}

Bytes l1_fee_call_data(std::span<const std::uint8_t> unsigned_tx) {
  Bytes out(kL1FeeSelector.begin(), kL1FeeSelector.end());
  // The offset counts from the end of the selector, and this word is itself 32 bytes long, so the
  // length word starts at 32.
  append_number_word(out, 32);
  append_number_word(out, unsigned_tx.size());
  out.insert(out.end(), unsigned_tx.begin(), unsigned_tx.end());
  // The outer remainder avoids a whole extra word when the length is already a multiple of 32: 100
  // bytes get 28 zeros, 64 get none.
  out.resize(out.size() + (32 - unsigned_tx.size() % 32) % 32, 0);
  return out;
}

}  // namespace tollvane::evm

#pragma once
// ABI pieces the wallet needs: selectors, 32-byte words, the ERC-20 transfer
// call data, and the decoders for the replies of EVM nodes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "amount/u128.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "keys/address.hpp"

namespace tollvane::evm {

using Bytes = std::vector<std::uint8_t>;
using Selector = std::array<std::uint8_t, 4>;

inline constexpr Selector kSymbolSelector{0x95, 0xd8, 0x9b, 0x41};
inline constexpr Selector kDecimalsSelector{0x31, 0x3c, 0xe5, 0x67};
inline constexpr Selector kBalanceOfSelector{0x70, 0xa0, 0x82, 0x31};
inline constexpr Selector kTransferSelector{0xa9, 0x05, 0x9c, 0xbb};

// The gas price oracle every OP-stack network has at this predeploy address,
// and its two fee questions: getL1FeeUpperBound(uint256) (from the Fjord
// upgrade on) and getL1Fee(bytes).
inline constexpr keys::EvmAddress kGasPriceOracle{0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0,    0, 0, 0, 0, 0, 0, 0, 0, 0x0f};
inline constexpr Selector kL1FeeUpperBoundSelector{0xf1, 0xc7, 0xa5, 0x8b};
inline constexpr Selector kL1FeeSelector{0x49, 0x94, 0x8e, 0x0e};

// "0x" + lower-case hex without leading zeros ("0x0" for zero).
[[nodiscard]] std::string quantity_param(u128 value);
// "0x" + 40 lower-case hex digits.
[[nodiscard]] std::string address_param(const keys::EvmAddress& address);
// "0x" + lower-case hex, two digits per byte ("0x" when empty).
[[nodiscard]] std::string data_param(std::span<const std::uint8_t> bytes);

// A "result" holding a hex quantity: a string, "0x" pairs stripped, base 16.
[[nodiscard]] Result<u128> decode_quantity(const Json& result);
// A "result" holding hex data.
[[nodiscard]] Result<Bytes> decode_data(const Json& result);
// The first 32-byte word of returned data as a 128-bit number.
[[nodiscard]] Result<u128> decode_word(std::span<const std::uint8_t> data);
// The reply of decimals(): a word no larger than 255.
[[nodiscard]] Result<std::uint8_t> decode_decimals(std::span<const std::uint8_t> data);

// transfer(recipient, amount): always 68 bytes.
[[nodiscard]] Bytes transfer_call_data(const keys::EvmAddress& recipient, u128 amount);
// balanceOf(owner): always 36 bytes.
[[nodiscard]] Bytes balance_of_call_data(const keys::EvmAddress& owner);
// getL1FeeUpperBound(size): always 36 bytes.
[[nodiscard]] Bytes l1_fee_upper_bound_call_data(std::size_t unsigned_tx_size);
// getL1Fee(bytes): the selector, the offset word (32), the length word, then
// the bytes padded with zeros to a whole number of words.
[[nodiscard]] Bytes l1_fee_call_data(std::span<const std::uint8_t> unsigned_tx);

}  // namespace tollvane::evm

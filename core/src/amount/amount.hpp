#pragma once
// Exact conversion between decimal text and integer base units (wei,
// lamports, a token's smallest unit). No floating point anywhere.

#include <cstdint>
#include <string>
#include <string_view>

#include "amount/u128.hpp"
#include "base/error.hpp"

namespace tollvane::amount {

// Parses text as typed ("1.5", " .5 ", "007") into base units for an asset
// with `decimals` places. Zero is accepted; refusing it is the caller's call.
[[nodiscard]] Result<u128> parse_amount(std::string_view text, std::uint8_t decimals);

// Formats base units as decimal text with every significant digit and no
// trailing zeros in the fraction. Never fails.
[[nodiscard]] std::string format_amount(u128 value, std::uint8_t decimals);

}  // namespace tollvane::amount

/*
 * Converts 128-bit integers to and from decimal digits, and supplies the powers of ten used for
 * scaling. Failure to fit is reported as nullopt instead of wrapping.
 */
#include "amount/u128.hpp"

#include <algorithm>

namespace tollvane {

std::string u128_to_decimal(u128 value) {
  std::string out;
  // Digits come out lowest first, hence the reverse; testing last makes 0 yield "0".
  do {
    out.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<u128> u128_from_digits(std::string_view digits) noexcept {
  u128 value = 0;
  for (char c : digits) {
    const auto d = static_cast<unsigned>(c - '0');
    // Tests value * 10 + d against the maximum without computing it, since the sum itself could
    // wrap.
    if (value > (kU128Max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::optional<u128> pow10_u128(unsigned exponent) noexcept {
  // 10^38 is the largest power of ten below 2^128.
  if (exponent > 38) return std::nullopt;
  u128 value = 1;
  for (unsigned i = 0; i < exponent; ++i) value *= 10;
  return value;
}

}  // namespace tollvane

/*
 * Turns typed decimal text into integer base units and back, using 128-bit integers throughout.
 * Parsing trims the text, splits it at the first dot, checks that both halves are digits and only
 * then converts them, because u128_from_digits does not check characters itself. Both directions
 * scale by pow10_u128, which limits usable decimals to 38.
 */
#include "amount/amount.hpp"

#include <algorithm>

#include "base/unicode.hpp"

namespace tollvane::amount {
namespace {

bool all_ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<u128> parse_amount(std::string_view text, std::uint8_t decimals) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return fail("amount is empty");

  const std::size_t dot = trimmed.find('.');
  const std::string_view whole = trimmed.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : trimmed.substr(dot + 1);
  // A second dot or a sign lands in one of the halves and fails here. One half may be empty, so
  // "1." and ".5" pass, but "." alone does not.
  if (!all_ascii_digits(whole) || !all_ascii_digits(fraction) ||
      (whole.empty() && fraction.empty())) {
    return fail("invalid amount: " + std::string(trimmed));
  }
  // Trailing zeros count too: "1.50" with 1 decimal is refused, not rounded or shortened.
  if (fraction.size() > decimals) {
    return fail("too many decimal places (max " + std::to_string(decimals) + ")");
  }

  const auto scale = pow10_u128(decimals);
  if (!scale) return fail("too many decimals");
  const auto whole_value = u128_from_digits(whole);
  if (!whole_value) return fail("number too large to fit in target type");
  // Dividing the maximum first keeps the multiplication below from wrapping.
  if (*whole_value > kU128Max / *scale) return fail("amount too large");
  const u128 whole_units = *whole_value * *scale;

  // At most `decimals` (≤ 38) digits, times a power of ten that keeps it below
  // 10^decimals: this cannot overflow.
  const u128 fraction_units =
      *u128_from_digits(fraction) * *pow10_u128(static_cast<unsigned>(decimals - fraction.size()));
  if (whole_units > kU128Max - fraction_units) return fail("amount too large");
  return whole_units + fraction_units;
}

std::string format_amount(u128 value, std::uint8_t decimals) {
  const auto scale = pow10_u128(decimals);
  // Past 38 decimals there is no scale, so the base units are printed whole, without a point.
  if (!scale) return u128_to_decimal(value);
  const u128 whole = value / *scale;
  const u128 remainder = value % *scale;
  if (remainder == 0) return u128_to_decimal(whole);

  std::string fraction = u128_to_decimal(remainder);
  // Restores the leading zeros the division lost: 1050000 with 6 decimals leaves 50000, padded to
  // "050000", then trimmed to "05", giving "1.05".
  fraction.insert(0, decimals - fraction.size(), '0');
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return u128_to_decimal(whole) + "." + fraction;
}

}  // namespace tollvane::amount

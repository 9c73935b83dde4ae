#pragma once
// Unsigned 128-bit integers and their decimal text.

#include <optional>
#include <string>
#include <string_view>

namespace tollvane {

using u128 = unsigned __int128;

inline constexpr u128 kU128Max = ~static_cast<u128>(0);

[[nodiscard]] std::string u128_to_decimal(u128 value);

// Reads ASCII digits only (an empty text is 0); nullopt when the value does
// not fit in 128 bits.
[[nodiscard]] std::optional<u128> u128_from_digits(std::string_view digits) noexcept;

// 10^exponent, or nullopt past 10^38.
[[nodiscard]] std::optional<u128> pow10_u128(unsigned exponent) noexcept;

}  // namespace tollvane

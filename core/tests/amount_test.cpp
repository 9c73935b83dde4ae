/*
 * Checks the conversion between decimal text and 128-bit base units, where the decimals argument
 * says how many digits follow the point. Parsing is tested for exact values and exact messages,
 * formatting for exact text, and a last test sends values through both. The largest 128-bit value,
 * 340282366920938463463374607431768211455, recurs because overflow starts one unit above it.
 */
#include "amount/amount.hpp"

#include <gtest/gtest.h>

namespace tollvane::amount {
namespace {

// Unwraps without a check, so the digits passed in must form a number that fits in 128 bits.
u128 from_text(const char* digits) {
  return *u128_from_digits(digits);
}

// One of units and error is set in each row, and the test picks its branch by whether units is
// null.
struct ParseCase {
  const char* text;
  std::uint8_t decimals;
  const char* units;  // expected base units, or nullptr
  const char* error;  // expected message, or nullptr
};

TEST(ParseAmount, ValuesAndMessages) {
  // The decimals are checked before the size of the number: 39 is refused even with a whole part
  // too big to fit, as 10^38 is the largest power of ten below 2^128. Fraction digits are counted
  // as written, so "0.1000000" has seven and fails at 6 decimals. "number too large" appears when
  // the whole part itself does not fit, "amount too large" when scaling it or adding the fraction
  // overflows. At 18 decimals a fraction ending in 455 just fits, and 456 does not.
  const ParseCase cases[] = {
      {"  1.5 ", 18, "1500000000000000000", nullptr},
      {".5", 18, "500000000000000000", nullptr},
      {"5.", 18, "5000000000000000000", nullptr},
      {"007", 18, "7000000000000000000", nullptr},
      {"0", 6, "0", nullptr},
      {"0.0", 6, "0", nullptr},
      {".0", 6, "0", nullptr},
      {"0.", 6, "0", nullptr},
      {"\t\xe3\x80\x80"
       "2\xc2\xa0",
       0, "2", nullptr},
      {"12.", 0, "12", nullptr},
      {"0.000001", 6, "1", nullptr},
      {"340282366920938463463", 18, "340282366920938463463000000000000000000", nullptr},
      {"340282366920938463463.374607431768211455", 18, "340282366920938463463374607431768211455",
       nullptr},
      {"340282366920938463463374607431768211455", 0, "340282366920938463463374607431768211455",
       nullptr},
      {"", 18, nullptr, "amount is empty"},
      {"  \t\n", 18, nullptr, "amount is empty"},
      {".", 18, nullptr, "invalid amount: ."},
      {" 1.2.3 ", 18, nullptr, "invalid amount: 1.2.3"},
      {"-1", 18, nullptr, "invalid amount: -1"},
      {"+1", 18, nullptr, "invalid amount: +1"},
      {"1e3", 18, nullptr, "invalid amount: 1e3"},
      {"1 000", 18, nullptr, "invalid amount: 1 000"},
      {"1,5", 18, nullptr, "invalid amount: 1,5"},
      {"\xd9\xa3", 18, nullptr, "invalid amount: \xd9\xa3"},  // Arabic-Indic three
      {"12.0", 0, nullptr, "too many decimal places (max 0)"},
      {"0.0000001", 6, nullptr, "too many decimal places (max 6)"},
      {"0.1000000", 6, nullptr, "too many decimal places (max 6)"},
      {"1", 39, nullptr, "too many decimals"},
      {"99999999999999999999999999999999999999999.5", 39, nullptr, "too many decimals"},
      {"1.0", 255, nullptr, "too many decimals"},
      {"340282366920938463464", 18, nullptr, "amount too large"},
      {"340282366920938463463.374607431768211456", 18, nullptr, "amount too large"},
      {"1234567890123456789012345678901234567890", 0, nullptr,
       "number too large to fit in target type"},
      {"340282366920938463463374607431768211456", 0, nullptr,
       "number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    // A uint8_t would be streamed as a character, so the decimals are converted to int to appear
    // as a number.
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" decimals " << int{c.decimals});
    auto r = parse_amount(c.text, c.decimals);
    if (c.units != nullptr) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(u128_to_decimal(*r), c.units);
    } else {
      ASSERT_FALSE(r.has_value()) << u128_to_decimal(*r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

struct FormatCase {
  const char* units;
  std::uint8_t decimals;
  const char* text;
};

TEST(FormatAmount, ExactText) {
  // Trailing zeros of the fraction are dropped, and the point goes with them when nothing is left:
  // 1500000 at 6 decimals gives "1.5" and 1000000 gives "1". Small values are padded with zeros
  // after "0.". For decimals above 38, as in the rows with 40 and 255, the units are printed
  // unscaled.
  const FormatCase cases[] = {
      {"0", 0, "0"},
      {"0", 18, "0"},
      {"1", 18, "0.000000000000000001"},
      {"1500000", 6, "1.5"},
      {"1000000", 6, "1"},
      {"123", 0, "123"},
      {"5", 40, "5"},
      {"1000000000000000000000", 18, "1000"},
      {"340282366920938463463374607431768211455", 18, "340282366920938463463.374607431768211455"},
      {"340282366920938463463374607431768211455", 38, "3.40282366920938463463374607431768211455"},
      {"340282366920938463463374607431768211455", 255, "340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_amount(from_text(c.units), c.decimals), c.text)
        << c.units << " decimals " << int{c.decimals};
  }
}

TEST(FormatAmount, ParsesBackToTheSameValue) {
  const u128 values[] = {0, 1, 9, 10, 1000001, kU128Max, kU128Max / 3, from_text("5000000000")};
  for (u128 v : values) {
    // The list stops at 38 because parse_amount refuses more decimals, so text formatted with a
    // larger count could not be read back with the same one.
    for (std::uint8_t d : {0, 1, 6, 9, 18, 38}) {
      auto back = parse_amount(format_amount(v, d), d);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_TRUE(*back == v) << u128_to_decimal(v) << " decimals " << int{d};
    }
  }
}

}  // namespace
}  // namespace tollvane::amount

/*
 * Checks base58 in both directions, then how decoding fails. The decoder takes a limit on output
 * bytes and reports one of two errors, a bad character or too many bytes. The tests fix which
 * error wins when both apply and where exactly the limit lies.
 */
#include "keys/base58.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace tollvane::keys {
namespace {

TEST(Base58, EncodesAndDecodesKnownPairs) {
  struct Case {
    const char* hex;
    const char* text;
  };
  // Each leading zero byte becomes one '1', and the rest is written as a base-58 number. For
  // 0000ff that is "11", then 255 = 4 * 58 + 23, whose digits are '5' and 'Q'.
  const Case cases[] = {
      {"", ""},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"00000000000000000000", "1111111111"},
      {"0000ff", "115Q"},
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "11111111111111111111111111111112"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG"},
  };
  for (const auto& c : cases) {
    auto bytes = from_hex(c.hex);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(to_base58(*bytes), c.text) << c.hex;
    auto decoded = from_base58(c.text, 64);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(to_hex(*decoded), c.hex);
  }
}

TEST(Base58, RejectsCharactersOutsideTheAlphabetBeforeLength) {
  // The last text passes the 4-byte limit long before its 'O', yet the bad character must be the
  // error reported.
  for (const char* text : {"0", "O", "I", "l", "2g ", "+", "2g\xff", "1111111111111111111O"}) {
    auto r = from_base58(text, 4);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), Base58Error::bad_character) << text;
  }
  // The explicit length keeps the NUL byte in the view; built from the literal alone, it would end
  // before it and be valid.
  EXPECT_EQ(from_base58(std::string_view("2g\0", 3), 4).error(), Base58Error::bad_character);
}

TEST(Base58, StopsAtTheByteLimit) {
  // 32 bytes exactly, with and without leading zeros, fit a 32-byte limit.
  EXPECT_EQ(from_base58("JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG", 32)->size(), 32u);
  // Every '1' is a whole zero byte, so 32 characters already fill the limit.
  EXPECT_EQ(from_base58("11111111111111111111111111111111", 32)->size(), 32u);
  // 33 bytes: a larger value, or one more leading zero.
  EXPECT_EQ(from_base58("JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFH", 32).error(),
            Base58Error::too_long);
  // Leading zeros count towards the limit although they add nothing to the number's value.
  EXPECT_EQ(from_base58("111111111111111111111111111111111", 32).error(), Base58Error::too_long);
  EXPECT_EQ(from_base58("1JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG", 32).error(),
            Base58Error::too_long);
  EXPECT_EQ(from_base58(std::string(100000, 'z'), 32).error(), Base58Error::too_long);
}

}  // namespace
}  // namespace tollvane::keys

/*
 * Checks the small helpers that other code builds on: chained error messages, hex, UTF-8 text
 * handling and containers that wipe their memory. The text tests are tables of byte strings, with
 * results given as exact messages, positions or sizes. The wiping tests look at raw memory, either
 * through an allocator that inspects blocks as they are released or through objects built in a
 * local buffer that outlives them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "base/error.hpp"
#include "base/hex.hpp"
#include "base/secure.hpp"
#include "base/unicode.hpp"

namespace tollvane {
namespace {

TEST(Error, ChainsOutermostFirst) {
  // Context is put in front of the existing message, so the reader sees the failed action first
  // and its cause after the colon.
  Error e = Error("permission denied").context("cannot create /x/y.json");
  EXPECT_EQ(e.message(), "cannot create /x/y.json: permission denied");
  EXPECT_EQ(e.outermost(), "cannot create /x/y.json");
  EXPECT_EQ(Error("single").message(), "single");
}

struct HexCase {
  const char* text;
  const char* error;  // nullptr when it decodes
};

TEST(Hex, DecodesOrNamesTheFirstFault) {
  // Positions count bytes from zero and name the first bad one. A byte outside ASCII is reported
  // by itself as an escape, so the two-byte e-acute is named by its first byte, c3.
  const HexCase cases[] = {
      {"", nullptr},
      {"00ff7A", nullptr},
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"zz0g", "Invalid character 'z' at position 0"},
      {"0 ", "Invalid character ' ' at position 1"},
      {"\xc3\xa9", "Invalid character '\\u{c3}' at position 0"},
      {"'1", "Invalid character '\\'' at position 0"},
  };
  for (const auto& c : cases) {
    auto r = from_hex(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  auto bytes = from_hex("00ff7A");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(to_hex(*bytes), "00ff7a");
}

TEST(Hex, ExactLengthDecoding) {
  std::uint8_t out[2] = {9, 9};
  // Three cases separate the checks: "abcdef" is sound hex but makes three bytes for a two-byte
  // buffer, "abc" has an odd count, which is reported ahead of the wrong length, and "zzzz" has
  // the right length but bad digits.
  EXPECT_EQ(from_hex_exact("abcdef", out).error().message(), "Invalid string length");
  EXPECT_EQ(from_hex_exact("abc", out).error().message(), "Odd number of digits");
  EXPECT_EQ(from_hex_exact("zzzz", out).error().message(), "Invalid character 'z' at position 0");
  EXPECT_EQ(out[0], 9);  // untouched on failure
  ASSERT_TRUE(from_hex_exact("0102", out));
  EXPECT_EQ(out[1], 2);
}

TEST(Hex, DigitValueOfEveryByte) {
  constexpr std::string_view lower = "0123456789abcdef";
  constexpr std::string_view upper = "0123456789ABCDEF";
  // Going through all 256 values includes bytes from 128 up, which are negative where char is
  // signed and would break a table lookup that used them directly. The digits 0 to 9 are found in
  // both strings at the same place, so the second search does not change them.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    int expected = -1;
    if (const auto at = lower.find(c); at != std::string_view::npos)
      expected = static_cast<int>(at);
    if (const auto at = upper.find(c); at != std::string_view::npos)
      expected = static_cast<int>(at);
    EXPECT_EQ(hex_digit_value(c), expected) << "byte " << b;
  }
  for (unsigned v = 0; v < 16; ++v) {
    EXPECT_EQ(hex_digit(v), lower[v]);
    EXPECT_EQ(hex_digit_value(hex_digit(v)), static_cast<int>(v));
  }
}

TEST(Unicode, TrimsAndSplitsOnEveryWhiteSpaceCharacter) {
  // tab, LF, VT, FF, CR, NBSP, ideographic space, em space, line separator
  const std::string ws = "\t\n\v\f\r\xc2\xa0\xe3\x80\x80\xe2\x80\x83\xe2\x80\xa8";
  EXPECT_EQ(trim_white_space(ws + "a b" + ws), "a b");
  EXPECT_EQ(trim_white_space(ws), "");
  // Runs of white space act as one separator, and those at the ends add nothing, so three pieces
  // remain and none is empty.
  const std::string text = ws + "one" + ws + "two  three" + ws;
  auto pieces = split_white_space(text);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "one");
  EXPECT_EQ(pieces[2], "three");
  // Zero-width space is not White_Space; invalid bytes stay inside their piece.
  EXPECT_EQ(split_white_space("a\xe2\x80\x8b"
                              "b \xff")
                .size(),
            2u);
  // Five bytes, but three characters: the count is of code points.
  EXPECT_EQ(count_scalar_values("\xc3\xa9t\xc3\xa9"), 3u);
}

// Each ill-formed sequence must cover exactly its maximal ill-formed part:
// the JSON writer puts one U+FFFD for it, and walks resume right after it.
TEST(Unicode, NextCharDecodesOrCoversTheMaximalIllFormedPart) {
  const struct {
    std::string_view text;
    std::int32_t value;  // -1 when ill-formed
    std::size_t size;
  } cases[] = {
      {"A", 0x41, 1},
      {"\x7f", 0x7f, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xc3\xa9z", 0xe9, 2},
      {"\xe2\x82\xac", 0x20ac, 3},
      {"\xed\x9f\xbf", 0xd7ff, 3},  // last scalar value before the surrogates
      {"\xee\x80\x80", 0xe000, 3},  // first after them
      {"\xf0\x9f\x98\x80", 0x1f600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
      // Bytes that never start a character.
      {"\x80", -1, 1},
      {"\xbf\xbf", -1, 1},
      {"\xf5\x80\x80\x80", -1, 1},
      {"\xff", -1, 1},
      // Overlong forms stop at the lead byte.
      {"\xc0\xaf", -1, 1},
      {"\xc1\xbf", -1, 1},
      {"\xe0\x80\xaf", -1, 1},
      {"\xe0\x9f\xbf", -1, 1},
      {"\xf0\x8f\xbf\xbf", -1, 1},
      // Surrogates and values past U+10FFFF likewise.
      {"\xed\xa0\x80", -1, 1},
      {"\xed\xbf\xbf", -1, 1},
      {"\xf4\x90\x80\x80", -1, 1},
      // Cut off by the end of the text, or by a byte that is not a trail byte.
      {"\xc3", -1, 1},
      {"\xe2\x82", -1, 2},
      {"\xf0\x9f\x98", -1, 3},
      {"\xc3z", -1, 1},
      {"\xe2\x82z", -1, 2},
      {"\xf0\x9f\x98z", -1, 3},
      {"\xf0\x9f\xc3\xa9", -1, 2},
  };
  for (const auto& c : cases) {
    // Also from the middle of a text, so `at` is honoured as a start.
    for (const std::string& prefix : {std::string(), std::string("ab")}) {
      const std::string text = prefix + std::string(c.text);
      std::size_t at = prefix.size();
      const std::int32_t value = next_utf8_char(text, at);
      // Any negative result means ill-formed, so it is folded to -1 before comparing. The size is
      // checked separately, because a caller resumes from where `at` was left.
      EXPECT_EQ(value < 0 ? -1 : value, c.value) << testing::PrintToString(text);
      EXPECT_EQ(at - prefix.size(), c.size) << testing::PrintToString(text);
    }
  }
}

TEST(Unicode, FirstInvalidSequenceIsFoundByItsStart) {
  const struct {
    std::string_view text;
    // The offset is where the broken sequence starts, not the byte that breaks it: in "ab"
    // followed by a cut-off euro sign it is 2. Valid text, including empty text, gives npos.
    std::size_t at;
  } cases[] = {
      {"", std::string_view::npos},
      {"plain \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", std::string_view::npos},
      {"\xff", 0},
      {"ab\xe2\x82", 2},
      {"\xc3\xa9\xed\xa0\x80", 2},
      {"\xf0\x9f\x98\x80\xc0\xaf\xff", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_invalid_utf8(c.text), c.at) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.at == std::string_view::npos);
  }
}

TEST(Unicode, CutsOnlyBetweenCharacters) {
  const struct {
    std::string_view text;
    std::size_t max;
    std::string_view kept;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"ab\xe2\x82\xac", 4, "ab"},  // the euro sign needs 3 bytes
      {"ab\xe2\x82\xac", 5, "ab\xe2\x82\xac"},
      {"a\xff\xff"
       "b",
       2, "a\xff"},  // an invalid byte is one character
      {"\xf0\x9f\x98\x80", 3, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_at_char_boundary(c.text, c.max), c.kept) << c.text << " / " << c.max;
  }
}

// The wiping containers must zero their bytes before the memory is let go.
template <typename T>
struct RecordingAllocator : std::allocator<T> {
  // Keeps the recording type when a container asks for an allocator of another element type, so
  // those releases are noted as well.
  template <typename U>
  struct rebind {
    using other = RecordingAllocator<U>;
  };
  RecordingAllocator() = default;
  template <typename U>
  RecordingAllocator(const RecordingAllocator<U>&) {}
  // Static because containers hold their own copies of the allocator, which the test cannot reach.
  // The flag describes the latest release, so it has to be read after each one.
  static inline bool all_zero_at_release = false;
  static inline int releases = 0;
  void deallocate(T* p, std::size_t n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    all_zero_at_release = true;
    for (std::size_t i = 0; i < n * sizeof(T); ++i) all_zero_at_release &= bytes[i] == 0;
    ++releases;
    std::allocator<T>::deallocate(p, n);
  }
};

TEST(SecureTypes, AllocatorWipesBeforeRelease) {
  using Alloc = WipingAllocator<std::uint8_t, RecordingAllocator<std::uint8_t>>;
  RecordingAllocator<std::uint8_t>::releases = 0;
  {
    // The fill bytes are non-zero, so a block that was not wiped shows up in the check.
    std::vector<std::uint8_t, Alloc> v(64, 0xAB);
    v.resize(4096, 0xCD);  // reallocation releases the first block
    EXPECT_EQ(RecordingAllocator<std::uint8_t>::releases, 1);
    EXPECT_TRUE(RecordingAllocator<std::uint8_t>::all_zero_at_release);
  }
  EXPECT_EQ(RecordingAllocator<std::uint8_t>::releases, 2);
  EXPECT_TRUE(RecordingAllocator<std::uint8_t>::all_zero_at_release);
}

TEST(SecureTypes, InlineSecretsAreZeroAfterDestructionAndMove) {
  // The object is built in a plain buffer so that its bytes can be examined after the destructor
  // has run.
  alignas(Secret<32>) unsigned char storage[sizeof(Secret<32>)];
  auto* s = new (storage) Secret<32>();
  std::memset(s->data(), 0x5A, 32);
  Secret<32> moved(std::move(*s));
  EXPECT_EQ(moved[0], 0x5A);
  // The whole object is compared, not just its 32 data bytes, so any other member that stayed
  // non-zero would fail this too.
  EXPECT_EQ(std::count(storage, storage + sizeof storage, 0), static_cast<long>(sizeof storage));
  // The move has left the source zeroed, so it is filled again; otherwise the check after the
  // destructor would pass without any wiping.
  std::memset(s->data(), 0x5A, 32);
  s->~Secret<32>();
  EXPECT_EQ(std::count(storage, storage + sizeof storage, 0), static_cast<long>(sizeof storage));
}

TEST(SecureTypes, ShortSecureStringLeavesNoBytesInItsObject) {
  alignas(SecureString) unsigned char storage[sizeof(SecureString)];
  auto* s = new (storage) SecureString("hunter22");  // fits the inline buffer
  const std::string_view before(reinterpret_cast<const char*>(storage), sizeof storage);
  // Proves that the text really lies inside the object. If it were on the heap, the search after
  // destruction would find nothing and prove nothing.
  ASSERT_NE(before.find("hunter22"), std::string_view::npos);
  s->~SecureString();
  const std::string_view after(reinterpret_cast<const char*>(storage), sizeof storage);
  // Searches for a shorter part of the text, so a wipe that missed only the end of the inline
  // buffer could go unnoticed, while one that left the beginning is caught.
  EXPECT_EQ(after.find("hunter"), std::string_view::npos);
}

}  // namespace
}  // namespace tollvane

/*
 * Compares keccak256 with fixed digests for the empty input, a sentence and runs of one letter
 * whose lengths test the padding and the step from one block to the next.
 */
#include "keys/keccak.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/hex.hpp"
#include "support/bytes.hpp"

namespace tollvane::keys {
namespace {

// The comparison is between hex texts, so the digests in the table have to be in the lowercase
// that to_hex gives.
std::string keccak_hex(std::string_view text) {
  return to_hex(keccak256(testing_support::text_bytes(text)));
}

// The empty input already tells Keccak-256 from SHA3-256, which pads differently and so gives
// another digest.
TEST(Keccak256, MatchesPublishedAndCrossCheckedDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // The repeated-'a' inputs sit around the 136-byte rate: one byte short,
  // exact (a whole padding block follows), one over, and several blocks.
  const Case cases[] = {
      {"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"The quick brown fox jumps over the lazy dog",
       "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15"},
      {std::string(135, 'a'), "34367dc248bbd832f4e3e69dfaac2f92638bd0bbd18f2912ba4ef454919cf446"},
      {std::string(136, 'a'), "a6c4d403279fe3e0af03729caada8374b5ca54d8065329a3ebcaeb4b60aa386e"},
      {std::string(137, 'a'), "d869f639c7046b4929fc92a4d988a8b22c55fbadb802c0c66ebcd484f1915f39"},
      {std::string(272, 'a'), "cf7fcd4f705ee749930d19ca84561a9bf62516bd90a471545fa2f49fdc7e63c8"},
      {std::string(1000, 'a'), "b6a4ac1f51884d71f30fa397a5e155de3099e11fc0edef5d08b646e621e19de9"},
  };
  // The length names the row, as a thousand letters would not be readable.
  for (const auto& c : cases) EXPECT_EQ(keccak_hex(c.input), c.digest) << c.input.size();
}

}  // namespace
}  // namespace tollvane::keys

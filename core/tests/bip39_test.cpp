/*
 * Checks the recovery phrase functions in both directions: entropy to words, typed text to its
 * canonical phrase, and phrase to seed. Expected phrases and seeds are fixed text, either in the
 * tables or in the shared test vectors, while randomly generated phrases can only be checked by
 * sending them back through normalisation. Faulty text goes to normalize_phrase and phrase_to_seed
 * separately, since both take raw text and have to agree on what they refuse. Error messages are
 * compared in full, so a change of wording in the library breaks these tests.
 */
#include "keys/bip39.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/hex.hpp"
#include "base/unicode.hpp"
#include "support/vectors.hpp"

namespace tollvane::keys {
namespace {

using testing_support::kAbandonPhrase;
using testing_support::kAbandonSeedHex;
using testing_support::kZooVotePhrase;
using testing_support::kZooWrongPhrase;

// Folds the result into one string, so a phrase that fails shows its message in the comparison
// instead of ending the test. The "error: " prefix cannot be mistaken for hex digits.
std::string seed_hex(std::string_view phrase) {
  auto seed = phrase_to_seed(phrase);
  if (!seed) return "error: " + seed.error().message();
  return to_hex(seed->span());
}

TEST(Bip39, EntropyMapsToThePublishedEnglishPhrases) {
  struct Case {
    const char* entropy;
    std::string_view phrase;
  };
  // Each word carries 11 bits, and one checksum bit is added per 32 bits of entropy. 32 hex digits
  // are 128 bits, plus 4 makes 132, which is 12 words; 48 digits give 18 words and 64 give 24.
  // With zero entropy all words but the last are list entry 0; the last one differs because it
  // carries the checksum bits.
  const Case cases[] = {
      {"00000000000000000000000000000000", kAbandonPhrase},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank yellow"},
      {"80808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
      {"ffffffffffffffffffffffffffffffff", kZooWrongPhrase},
      {"7dce4ed2284c9134d026608ab684c05c",
       "lava include region explain simple omit dog slot melt reflect copy reward"},
      {"00641669f095b433a304ed0f953f28eb",
       "about camera omit thrive forget border metal oval auto prepare sketch stomach"},
      {"977f8287f9ed670b8489838ab0476a63b65d4df12f406e68",
       "number winter peanut video stool magic banana corn melt lion surround shuffle grape plunge "
       "seven trend hover dwarf"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon art"},
      {"8080808080808080808080808080808080808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount "
       "doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kZooVotePhrase},
      {"00ac97c48106f0aeb8ba061e0250a559b3251dc35854e694780ba51d53a50120",
       "absent gorilla van acoustic humor firm title dolphin bulk barely citizen recall crane "
       "moment aspect appear track phrase actual enforce steel spoon afraid benefit"},
      {"911fec0fbd88029f6fa99164896c18d898c9232af18bdcca3e42d53b86493104",
       "much youth advance kitchen lens exile salt cram goose enter alert raise milk muscle profit "
       "cousin system faint mouse price reveal cause series long"},
  };
  for (const auto& c : cases) {
    auto entropy = from_hex(c.entropy);
    ASSERT_TRUE(entropy);
    EXPECT_EQ(entropy_to_phrase(*entropy).view(), c.phrase);
    // Every published phrase is also valid and already canonical.
    auto normal = normalize_phrase(c.phrase);
    ASSERT_TRUE(normal) << normal.error().message();
    EXPECT_EQ(normal->view(), c.phrase);
  }
}

TEST(Bip39, SeedUsesTheEmptyPassphrase) {
  EXPECT_EQ(seed_hex(kAbandonPhrase), kAbandonSeedHex);
  // A 24-word phrase is longer than the SHA-512 block, so HMAC hashes it first.
  EXPECT_EQ(seed_hex(kZooVotePhrase),
            "e28a37058c7f5112ec9e16a3437cf363a2572d70b6ceb3b6965447623d620f14d06bb321a26b33ec15fcd"
            "84a3b5ddfd5520e230c924c87aaa0d559749e044fef");
}

TEST(Bip39, MessyInputNormalisesToTheCanonicalPhraseAndSeed) {
  // Held in separate strings because a hex escape takes every hex digit that follows it: written
  // inline, \xa0 before "abandon" would swallow its first letters too.
  const std::string nbsp = "\xc2\xa0";
  const std::string ideographic = "\xe3\x80\x80";
  // Twelve words, eleven spellings of "abandon" and one of "about", split by ASCII and Unicode
  // white space in runs of different lengths, with more of it at both ends.
  const std::string messy = "  \tABANDON abandon\r\nAbandon" + nbsp + "abandon  abandon" +
                            ideographic + "aBaNdOn\vabandon\fabandon abandon abandon\n\n" +
                            "abandon ABOUT \t\n";
  auto normal = normalize_phrase(messy);
  ASSERT_TRUE(normal) << normal.error().message();
  EXPECT_EQ(normal->view(), kAbandonPhrase);
  // Takes the messy text itself and not the normalised phrase, so phrase_to_seed has to normalise
  // before it derives anything; otherwise the seed would differ.
  EXPECT_EQ(seed_hex(messy), kAbandonSeedHex);
}

TEST(Bip39, LowerCasingIsFullUnicode) {
  // U+212A KELVIN SIGN lower-cases to ASCII 'k'; U+0130 (capital I with dot)
  // lower-cases to 'i' plus a combining dot, which is no list word.
  const std::string tail =
      " lens exile salt cram goose enter alert raise milk muscle profit cousin system faint mouse "
      "price reveal cause series long";
  // Four words here and twenty in the tail make the 24-word phrase of the last entropy row above.
  // The Kelvin sign takes three bytes and must become the single byte 'k' for the lookup to find
  // "kitchen".
  auto normal = normalize_phrase("MUCH YOUTH ADVANCE \xe2\x84\xaaITCHEN" + tail);
  ASSERT_TRUE(normal) << normal.error().message();
  EXPECT_EQ(normal->view(), "much youth advance kitchen" + tail);

  auto dotted = normalize_phrase("much youth advance k\xc4\xb0TCHEN" + tail);
  ASSERT_FALSE(dotted);
  // Word positions count from zero, so the fourth word is reported as word 3.
  EXPECT_EQ(dotted.error().message(),
            "invalid recovery phrase: mnemonic contains an unknown word (word 3)");
}

std::string count_error(std::size_t n) {
  return "invalid recovery phrase: mnemonic has an invalid word count: " + std::to_string(n) +
         ". Word count must be 12, 15, 18, 21, or 24";
}

std::string unknown_error(std::size_t position) {
  return "invalid recovery phrase: mnemonic contains an unknown word (word " +
         std::to_string(position) + ")";
}

// Faults are looked for in a fixed order: the word count, then unknown words from the left, then
// the checksum.
TEST(Bip39, ReportsTheFirstFaultInOrder) {
  // 87 characters: eleven times seven letters plus ten spaces. The rows cut whole words off the
  // front: substr(8) leaves ten words, substr(15) nine with a leading space, substr(16) nine
  // without it, and substr(23) eight with one. Thus "zz", nine words and "qq" make 11, which is a
  // count fault although two of the words are unknown.
  const std::string eleven =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon";
  const std::string checksum_error =
      "invalid recovery phrase: the mnemonic has an invalid checksum";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", count_error(0)},
      {" \t\n", count_error(0)},
      {eleven, count_error(11)},
      {eleven + " about about", count_error(13)},
      {eleven + " about " + eleven + " about about", count_error(25)},
      // The count is checked before any word is looked up.
      {"xx yy zz", count_error(3)},
      {"zz" + eleven.substr(15) + " qq", count_error(11)},
      {"abandonn " + eleven.substr(8) + " about", unknown_error(0)},
      {eleven + " abou", unknown_error(11)},
      // Only the first unknown word is reported.
      {"abandon abandon Xylophone" + eleven.substr(23) + " ab", unknown_error(2)},
      // No prefix matching, no accent folding, no invisible characters.
      {"aban " + eleven.substr(8) + " about", unknown_error(0)},
      {"ab\xc3\xa1ndon " + eleven.substr(8) + " about", unknown_error(0)},
      {"abandon\xe2\x80\x8b " + eleven.substr(8) + " about", unknown_error(0)},
      // Ill-formed UTF-8 and absurdly long pieces are unknown words.
      {"abandon \xff " + eleven.substr(16) + " about", unknown_error(1)},
      {"abandon " + std::string(100000, 'A') + " " + eleven.substr(16) + " about",
       unknown_error(1)},
      {eleven + " abandon", checksum_error},
      {eleven + " about " + eleven + " about", checksum_error},
      {"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo", checksum_error},
  };
  for (const auto& c : cases) {
    auto normal = normalize_phrase(c.text);
    // The label is cut at 200 characters because one row holds a word of 100,000.
    ASSERT_FALSE(normal) << c.text.substr(0, 200);
    EXPECT_EQ(normal.error().message(), c.error) << c.text.substr(0, 200);
    // phrase_to_seed must refuse the same text with the same message, and not derive a seed from a
    // phrase whose checksum is wrong.
    auto seed = phrase_to_seed(c.text);
    ASSERT_FALSE(seed);
    EXPECT_EQ(seed.error().message(), c.error);
  }
}

TEST(Bip39, AcceptsEveryRecoveryLength) {
  // 15, 18 and 21 words are never generated but are valid for recovery.
  for (std::size_t bytes : {16u, 20u, 24u, 28u, 32u}) {
    const std::vector<std::uint8_t> entropy(bytes, 0x5a);
    const auto phrase = entropy_to_phrase(entropy);
    // A byte adds 8 entropy bits and a quarter of a checksum bit; divided by 11 bits per word that
    // is 3/4 of a word. So 20 bytes give 15 words and 28 give 21.
    EXPECT_EQ(split_white_space(phrase.view()).size(), bytes * 3 / 4);
    auto normal = normalize_phrase(phrase.view());
    ASSERT_TRUE(normal) << normal.error().message();
    EXPECT_EQ(normal->view(), phrase.view());
  }
}

TEST(Bip39, GeneratesCanonicalPhrasesOfTwelveOrTwentyFourWords) {
  for (std::uint64_t words : {12u, 24u}) {
    auto phrase = generate_phrase(words);
    ASSERT_TRUE(phrase);
    EXPECT_EQ(split_white_space(phrase->view()).size(), words);
    auto normal = normalize_phrase(phrase->view());
    ASSERT_TRUE(normal) << normal.error().message();
    EXPECT_EQ(normal->view(), phrase->view());
    // A second call has to draw new entropy. Its temporary result lives until the end of the
    // statement, so the view into it is still valid during the comparison.
    EXPECT_NE(generate_phrase(words)->view(), phrase->view());
  }
  // The last count is 2^32 + 12, which would turn into a valid 12 if it were narrowed to 32 bits
  // before the check.
  for (std::uint64_t words : {0ull, 11ull, 15ull, 18ull, 21ull, 25ull, (1ull << 32) + 12}) {
    auto r = generate_phrase(words);
    ASSERT_FALSE(r) << words;
    EXPECT_EQ(r.error().message(), "word count must be 12 or 24");
  }
}

}  // namespace
}  // namespace tollvane::keys

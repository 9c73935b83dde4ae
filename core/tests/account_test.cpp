/*
 * Checks derive_account from phrase to addresses: against known results, against the same phrase
 * typed untidily, and at the upper limit of the index. The first two tests go through account_of,
 * which turns phrase and index into a record.
 */
#include "keys/account.hpp"

#include <gtest/gtest.h>

#include "keys/bip39.hpp"
#include "support/vectors.hpp"

namespace tollvane::keys {
namespace {

using testing_support::kAbandonEvm0;
using testing_support::kAbandonEvm1;
using testing_support::kAbandonPhrase;
using testing_support::kAbandonSol0;
using testing_support::kAbandonSol1;
using testing_support::kZooVotePhrase;

// A failed step is reported and yields an empty record, so the caller's comparison fails too
// instead of reading a missing value.
keys::AccountMeta account_of(std::string_view phrase, std::uint32_t index, std::string name) {
  auto seed = phrase_to_seed(phrase);
  EXPECT_TRUE(seed);
  if (!seed) return {};
  auto meta = derive_account(seed->span(), index, std::move(name));
  EXPECT_TRUE(meta) << meta.error().message();
  return meta.value_or(keys::AccountMeta{});
}

TEST(Account, KnownPhrasesGiveKnownAddresses) {
  struct Case {
    std::string_view phrase;
    std::uint32_t index;
    const char* evm;
    const char* sol;
  };
  const Case cases[] = {
      {kAbandonPhrase, 0, kAbandonEvm0, kAbandonSol0},
      {kAbandonPhrase, 1, kAbandonEvm1, kAbandonSol1},
      {kZooVotePhrase, 0, "0x1959f5f4979c5Cd87D5CB75c678c770515cb5E0E",
       "4wX8yu9YmSe4mv9ZPtTeoF9pe6Ji4ScjuJEffS3sCKZ4"},
  };
  for (const auto& c : cases) {
    const auto meta = account_of(c.phrase, c.index, "Account 1");
    EXPECT_EQ(meta, (keys::AccountMeta{c.index, "Account 1", c.evm, c.sol}));
  }
}

TEST(Account, SamePhraseTypedDifferentlyGivesTheSameAccount) {
  const auto clean = account_of(kAbandonPhrase, 3, "Savings");
  // The text mixes case and separates words with a tab, a newline and a no-break space (bytes c2
  // a0). The literal is split after \xa0 because a hex escape would also swallow the "ab" of the
  // next word.
  const auto messy = account_of(
      "\n ABANDON\tabandon abandon\xc2\xa0"
      "abandon abandon abandon abandon abandon abandon abandon abandon About  ",
      3, "Savings");
  EXPECT_EQ(clean, messy);
  EXPECT_EQ(clean.index, 3u);
}

TEST(Account, IndicesAtOrAboveTwoToTheThirtyFirstFail) {
  auto seed = phrase_to_seed(kAbandonPhrase);
  ASSERT_TRUE(seed);
  // 0x7fffffff is 2^31 - 1, the last index accepted; one more sets the top bit, which BIP-32
  // reserves for marking hardened steps.
  auto last = derive_account(seed->span(), 0x7fffffff, "x");
  EXPECT_TRUE(last);
  auto r = derive_account(seed->span(), 0x80000000, "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("bad path: ")) << r.error().message();
}

}  // namespace
}  // namespace tollvane::keys

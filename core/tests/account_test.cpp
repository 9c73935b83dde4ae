#include "keys/account.hpp"

#include <gtest/gtest.h>

#include "keys/bip39.hpp"

namespace tollvane::keys {
namespace {

constexpr const char* kAbandon =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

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
    const char* phrase;
    std::uint32_t index;
    const char* evm;
    const char* sol;
  };
  const Case cases[] = {
      {kAbandon, 0, "0x9858EfFD232B4033E47d90003D41EC34EcaEda94",
       "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk"},
      {kAbandon, 1, "0x6Fac4D18c912343BF86fa7049364Dd4E424Ab9C0",
       "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb"},
      {"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
       "zoo vote",
       0, "0x1959f5f4979c5Cd87D5CB75c678c770515cb5E0E",
       "4wX8yu9YmSe4mv9ZPtTeoF9pe6Ji4ScjuJEffS3sCKZ4"},
  };
  for (const auto& c : cases) {
    const auto meta = account_of(c.phrase, c.index, "Account 1");
    EXPECT_EQ(meta, (keys::AccountMeta{c.index, "Account 1", c.evm, c.sol}));
  }
}

TEST(Account, SamePhraseTypedDifferentlyGivesTheSameAccount) {
  const auto clean = account_of(kAbandon, 3, "Savings");
  const auto messy = account_of(
      "\n ABANDON\tabandon abandon\xc2\xa0"
      "abandon abandon abandon abandon abandon abandon abandon abandon About  ",
      3, "Savings");
  EXPECT_EQ(clean, messy);
  EXPECT_EQ(clean.index, 3u);
}

TEST(Account, IndicesAtOrAboveTwoToTheThirtyFirstFail) {
  auto seed = phrase_to_seed(kAbandon);
  ASSERT_TRUE(seed);
  auto last = derive_account(seed->span(), 0x7fffffff, "x");
  EXPECT_TRUE(last);
  auto r = derive_account(seed->span(), 0x80000000, "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("bad path: ")) << r.error().message();
}

}  // namespace
}  // namespace tollvane::keys

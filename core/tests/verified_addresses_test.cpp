/*
 * Checks when a wallet's address list counts as verified. remember_verified stores a digest in
 * verified.json under the wallet id, and vouched_for later accepts a list if it still matches that
 * record under the given seed. The tests change the list, the seed or the stored record one at a
 * time after recording, and check what remembering one wallet does to the records of others.
 */
#include "storage/verified_addresses.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "keys/bip39.hpp"
#include "support/files.hpp"
#include "support/plain_list_digest.hpp"
#include "support/temp_wallet_env.hpp"
#include "support/vectors.hpp"

namespace tollvane::storage {
namespace {

using testing_support::kAbandonPhrase;
using testing_support::kZooWrongPhrase;
using testing_support::plain_list_digest;
using testing_support::write_verified_record;

// The phrase must be valid: a failed EXPECT does not stop the function, and the seed is moved out
// of the result straight after.
Secret<64> seed_of(std::string_view phrase) {
  auto seed = keys::phrase_to_seed(phrase);
  EXPECT_TRUE(seed);
  return std::move(*seed);
}

// Derives real addresses from the seed, naming index 0 "Account 1". Fields other than the id and
// the accounts keep their defaults.
vault::VaultFile vault_of(std::string_view wallet_id, std::span<const std::uint8_t, 64> seed,
                          std::initializer_list<std::uint32_t> indices) {
  vault::VaultFile v;
  v.wallet_id = wallet_id;
  for (auto index : indices) {
    auto account = keys::derive_account(seed, index, "Account " + std::to_string(index + 1));
    EXPECT_TRUE(account);
    v.accounts.push_back(*account);
  }
  return v;
}

// Members are initialized in the order declared, so the seeds must stay above the lists that use
// them. `foreign` shares the id and indexes of `listed` and differs in its seed, which makes its
// addresses plausible substitutes.
class VerifiedAddresses : public testing_support::WalletEnvTest {
 protected:
  Secret<64> own = seed_of(kAbandonPhrase);
  Secret<64> stranger = seed_of(kZooWrongPhrase);
  vault::VaultFile listed = vault_of("0123456789abcdef0123456789abcdef", own.span(), {0, 1});
  vault::VaultFile foreign = vault_of(listed.wallet_id, stranger.span(), {0, 1});
};

TEST_F(VerifiedAddresses, AListIsVouchedForOnlyAsItStoodUnderItsOwnSeed) {
  ASSERT_TRUE(remember_verified(listed, own.span()));
  using Edit = std::function<void(vault::VaultFile&)>;
  // Names are not covered by the record, so renaming keeps the list vouched for. Exchanging
  // indexes leaves both addresses untouched and must still fail. The changed id, f123... for
  // 0123..., has no record at all.
  const struct {
    const char* what;
    Edit edit;
    bool stranger_seed;
    bool vouched;
  } cases[] = {
      {"the list as recorded", [](vault::VaultFile&) {}, false, true},
      {"renamed accounts", [](vault::VaultFile& v) { v.accounts[1].name = "Savings"; }, false,
       true},
      {"another phrase's seed", [](vault::VaultFile&) {}, true, false},
      {"account 1's EVM address swapped",
       [&](vault::VaultFile& v) { v.accounts[1].evm = foreign.accounts[1].evm; }, false, false},
      {"account 0's Solana address swapped",
       [&](vault::VaultFile& v) { v.accounts[0].sol = foreign.accounts[0].sol; }, false, false},
      {"two accounts' indexes exchanged",
       [](vault::VaultFile& v) { std::swap(v.accounts[0].index, v.accounts[1].index); }, false,
       false},
      {"an account dropped", [](vault::VaultFile& v) { v.accounts.pop_back(); }, false, false},
      {"another wallet id", [](vault::VaultFile& v) { v.wallet_id[0] = 'f'; }, false, false},
  };
  for (const auto& c : cases) {
    // Each row edits a fresh copy, so changes do not add up.
    auto v = listed;
    c.edit(v);
    EXPECT_EQ(vouched_for(v, c.stranger_seed ? stranger.span() : own.span()), c.vouched) << c.what;
  }
}

// Whoever can write the data directory can compute a plain digest, and may
// label a record with any version: only a keyed record of version 2 counts.
TEST_F(VerifiedAddresses, OnlyAKeyedRecordOfTheCurrentVersionCounts) {
  ASSERT_TRUE(remember_verified(listed, own.span()));
  const Json written = Json::parse(testing_support::slurp(data_dir() / "verified.json"));
  EXPECT_EQ(written["version"], 2);
  // The genuine digest is taken from the file just written, so the test need not know how it is
  // keyed.
  const std::string keyed = written["wallets"][listed.wallet_id];
  // If the two digests were equal, the table would hold the same record twice with opposite
  // results.
  ASSERT_NE(keyed, plain_list_digest(listed));

  // The last row writes the genuine record through the same helper, which shows that the refusals
  // above come from the version or digest and not from the way the helper writes.
  const struct {
    const char* what;
    int version;
    std::string digest;
    bool vouched;
  } records[] = {
      {"the plain digest of version 1", 1, plain_list_digest(listed), false},
      {"the plain digest labelled version 2", 2, plain_list_digest(listed), false},
      {"the keyed digest labelled version 1", 1, keyed, false},
      {"a truncated keyed digest", 2, keyed.substr(0, 62), false},
      {"the keyed digest of version 2", 2, keyed, true},
  };
  for (const auto& r : records) {
    ASSERT_TRUE(write_verified_record(listed, r.version, r.digest));
    EXPECT_EQ(vouched_for(listed, own.span()), r.vouched) << r.what;
  }
}

// The first part drops a version 1 record of another wallet when a new one is remembered. The
// second stores that wallet anew and checks that both current records stand side by side, each
// under its own seed.
TEST_F(VerifiedAddresses, RememberingKeepsOtherWalletsAndDropsOlderRecords) {
  auto other = vault_of("fedcba9876543210fedcba9876543210", stranger.span(), {0});
  ASSERT_TRUE(write_verified_record(other, 1, plain_list_digest(other)));
  ASSERT_TRUE(remember_verified(listed, own.span()));
  const Json first = Json::parse(testing_support::slurp(data_dir() / "verified.json"));
  EXPECT_FALSE(first["wallets"].contains(other.wallet_id));

  ASSERT_TRUE(remember_verified(other, stranger.span()));
  EXPECT_TRUE(vouched_for(listed, own.span()));
  EXPECT_TRUE(vouched_for(other, stranger.span()));
}

}  // namespace
}  // namespace tollvane::storage

// Program-derived and associated token addresses against @solana/web3.js
// (PublicKey.findProgramAddressSync and PublicKey.isOnCurve).
#include <gtest/gtest.h>

#include <string>

#include "keys/base58.hpp"
#include "solana/program_address.hpp"
#include "solana/programs.hpp"
#include "support/bytes.hpp"

namespace tollvane::solana {
namespace {

// value() unwraps the parse without a check, so pass only literals known to be valid addresses; a
// typo ends the test here instead of as a mismatch further on.
keys::SolAddress key(std::string_view base58) {
  return keys::parse_sol_address(base58).value();
}

// Each row is a 32-byte compressed point: y in little-endian order, with the sign of x in the top
// bit. A program address must not be such a point, so a wrong answer here would shift the bump
// search below.
TEST(SolanaCurve, DecidesPointsAsTheChainDoes) {
  struct Case {
    const char* hex;
    bool on_curve;
  };
  // The last row is y = −1, that is p − 1 = 2^255 − 20: its lowest byte is 0x100 − 20 = 0xec, and
  // the top byte 0x7f leaves the sign bit clear.
  const Case cases[] = {
      {"596f56d8d24187114ee748fb54636e383aafeb56a379dea8f81f36a19fc2b18e", false},
      {"be65071012edb5492df41631f63ca4c14a9e336bd29fd8659961f896fcf31c31", true},
      {"01da7d93c897b24cfb1a504275f85bbe755fa85af3a1bb2169ee90e0ddb47e20", false},
      {"72f203166b268fcadbd8d26b767a6e55fdb00e178cd3178adc3182bda8ba97af", false},
      {"604cf3ac84ac36b07a82888d21f7d0643e1e2cf68e5517d0504db26206087118", true},
      {"85c0cf8538e9f06f9683b58c14310b6e408a6ca020c93388db0d9c6ad1e2beed", true},
      {"06f91e76fbcd89070b3a30f1bb4b68dc3abcf4a041e4ae74755a7782a8bff079", false},
      {"cd09cb23e44c362b987c4ce64be38c3075414733d89b7e116316eaf4133b210d", true},
      {"512072e013d4d6bdc73c70cc830ca4d3341c713cdb120f56be9d7dd29ae99d99", false},
      {"15d1dadde0903cb069754442131899a5f90dc23f7e0c7a9888e68b5c20482e55", true},
      // y = 0 (x² = −1), y = 1 and y = −1 (x = 0).
      {"0000000000000000000000000000000000000000000000000000000000000000", true},
      {"0100000000000000000000000000000000000000000000000000000000000000", true},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_on_curve(testing_support::hex_array<32>(c.hex)), c.on_curve) << c.hex;
  }
}

// The token program is itself one of the seeds, so the same owner and mint get a different account
// under each program.
TEST(SolanaProgramAddress, AssociatedTokenAccountsOfBothPrograms) {
  struct Case {
    const char* owner;
    std::string_view program;
    const char* account;
  };
  const Case cases[] = {
      {"HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk", kTokenProgram,
       "5N3f1tj9v1vc5TUZ8S7mCAnVmjVKrfnzXWhxLaxyZAgt"},
      {"HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk", kToken2022Program,
       "52DxsD9Yt7q6329gb9yCZwVL5tTXrjKRh2h9Ce4BqSKb"},
      {"11111111111111111111111111111111", kTokenProgram,
       "HJt8Tjdsc9ms9i4WCZEzhzr4oyf3ANcdzXrNdLPFqm3M"},
      // Bumps 252 and 255: the search goes past on-curve hashes.
      {"4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T", kTokenProgram,
       "F8biqkCRK2tHR6EncrcXDGgVTkGRrtojqyW39w41Qspn"},
      {"4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T", kToken2022Program,
       "8UQrn3SEPVqkggQ7Y7QEpGxutSyYQgJVFsgSxzwge858"},
  };
  // The mint stays fixed, so the rows differ only by owner and program.
  const auto usdc = key("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
  for (const auto& c : cases) {
    EXPECT_EQ(keys::to_base58(associated_token_address(key(c.owner), usdc, program_key(c.program))),
              c.account)
        << c.owner << " " << c.program;
  }
}

TEST(SolanaProgramAddress, FindReportsTheBumpAndRefusesOversizedSeeds) {
  // The search starts at bump 255 and counts down. Bump 252 therefore means that 255, 254 and 253
  // all hashed to points on the curve and were passed over.
  const std::string text = "seed0";
  const Seed seeds[] = {Seed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())};
  const auto found = find_program_address(seeds, program_key(kTokenProgram));
  ASSERT_TRUE(found);
  EXPECT_EQ(keys::to_base58(found->address), "6Xichf7e3g1Qe7DUh5bV6SNgnz3GHj4vqqrVBSq2phoy");
  EXPECT_EQ(found->bump, 252);

  // A seed may hold at most 32 bytes. One byte more is refused with an empty result, whatever the
  // bump, and is not cut short.
  const std::array<std::uint8_t, 33> long_seed{};
  const Seed too_long[] = {long_seed};
  EXPECT_FALSE(find_program_address(too_long, program_key(kTokenProgram)));
}

}  // namespace
}  // namespace tollvane::solana

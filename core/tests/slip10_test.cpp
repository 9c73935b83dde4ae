/*
 * Checks ed25519 key derivation against published chains for two seeds, then checks the Solana
 * keypair against that same derivation. expect_chains decodes a seed and, for each row, derives
 * the node from the seed and compares its private key, chain code and public key as hex text. The
 * Solana test takes its expected values from slip10_ed25519_derive, so it relies on the two vector
 * tests to show that function right; if it fails alone, look at the path or at how the pair is
 * filled.
 */
#include "keys/slip10.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/hex.hpp"
#include "support/vectors.hpp"

namespace tollvane::keys {
namespace {

using testing_support::kBip32Vector1Seed;
using testing_support::kBip32Vector2Seed;

// One expected node, reached from the master node by path; an empty path means the master node
// itself. The hex strings are compared as text, so they must be lower case and carry no prefix.
struct Chain {
  // Indexes are written without the top bit: 0 is derived as 0x80000000, and 1 as 0x80000001.
  std::vector<std::uint32_t> path;  // hardened bit added by the derivation
  const char* chain_code;
  const char* private_key;
  const char* public_key;  // as published: a 00 byte, then the key
};

void expect_chains(const char* seed_hex, std::initializer_list<Chain> chains) {
  auto seed = from_hex(seed_hex);
  // ASSERT_TRUE returns from this helper only, not from the calling test. Both callers do nothing
  // after the call, so a seed that fails to decode is never dereferenced.
  ASSERT_TRUE(seed);
  for (const auto& c : chains) {
    // Each row starts again from the seed instead of continuing from the row before, so rows don't
    // depend on each other. The path length printed on failure identifies the row, since no two
    // rows of a vector have the same depth.
    const ExtendedKey node = slip10_ed25519_derive(*seed, c.path);
    EXPECT_EQ(to_hex(node.key.span()), c.private_key) << c.path.size();
    EXPECT_EQ(to_hex(node.chain_code.span()), c.chain_code) << c.path.size();
    // The key is 32 bytes, or 64 hex digits; the prefix brings it to the 66 digits of the expected
    // string.
    EXPECT_EQ("00" + to_hex(ed25519_public_key(node.key)), c.public_key) << c.path.size();
  }
}

// Each path extends the one before by one index, so the smallest depth reported as failing points
// to the step that went wrong.
TEST(Slip10Ed25519, PublishedVector1) {
  expect_chains(kBip32Vector1Seed,
                {
                    {{},
                     "90046a93de5380a72b5e45010748567d5ea02bbf6522f979e05c0d8d8ca9fffb",
                     "2b4be7f19ee27bbf30c667b642d5f4aa69fd169872f8fc3059c08ebae2eb19e7",
                     "00a4b2856bfec510abab89753fac1ac0e1112364e7d250545963f135f2a33188ed"},
                    {{0},
                     "8b59aa11380b624e81507a27fedda59fea6d0b779a778918a2fd3590e16e9c69",
                     "68e0fe46dfb67e368c75379acec591dad19df3cde26e63b93a8e704f1dade7a3",
                     "008c8a13df77a28f3445213a0f432fde644acaa215fc72dcdf300d5efaa85d350c"},
                    {{0, 1},
                     "a320425f77d1b5c2505a6b1b27382b37368ee640e3557c315416801243552f14",
                     "b1d0bad404bf35da785a64ca1ac54b2617211d2777696fbffaf208f746ae84f2",
                     "001932a5270f335bed617d5b935c80aedb1a35bd9fc1e31acafd5372c30f5c1187"},
                    {{0, 1, 2},
                     "2e69929e00b5ab250f49c3fb1c12f252de4fed2c1db88387094a0f8c4c9ccd6c",
                     "92a5b23c0b8a99e37d07df3fb9966917f5d06e02ddbd909c7e184371463e9fc9",
                     "00ae98736566d30ed0e9d2f4486a64bc95740d89c7db33f52121f8ea8f76ff0fc1"},
                    {{0, 1, 2, 2},
                     "8f6d87f93d750e0efccda017d662a1b31a266e4a6f5993b15f5c1f07f74dd5cc",
                     "30d1dc7e5fc04c31219ab25a27ae00b50f6fd66622f6e9c913253d6511d1e662",
                     "008abae2d66361c879b900d204ad2cc4984fa2aa344dd7ddc46007329ac76c429c"},
                    {{0, 1, 2, 2, 1000000000},
                     "68789923a0cac2cd5a29172a475fe9e0fb14cd6adb5ad98a3fa70333e7afa230",
                     "8f94d394a8e8fd6b1bc2f3f49f5c47e385281d5c17e65324b0f62483e37e8793",
                     "003c24da049451555d51a7014a37337aa4e12d41e485abccfa46b47dfb2af54b7a"},
                });
}

// Covers the top of the index range: 2147483647 is 2^31 - 1 and becomes 0xffffffff once hardened,
// the largest value 32 bits can hold, and 2147483646 becomes 0xfffffffe.
TEST(Slip10Ed25519, PublishedVector2) {
  expect_chains(kBip32Vector2Seed,
                {
                    {{},
                     "ef70a74db9c3a5af931b5fe73ed8e1a53464133654fd55e7a66f8570b8e33c3b",
                     "171cb88b1b3c1db25add599712e36245d75bc65a1a5c9e18d76f9f2b1eab4012",
                     "008fe9693f8fa62a4305a140b9764c5ee01e455963744fe18204b4fb948249308a"},
                    {{0},
                     "0b78a3226f915c082bf118f83618a618ab6dec793752624cbeb622acb562862d",
                     "1559eb2bbec5790b0c65d8693e4d0875b1747f4970ae8b650486ed7470845635",
                     "0086fab68dcb57aa196c77c5f264f215a112c22a912c10d123b0d03c3c28ef1037"},
                    {{0, 2147483647},
                     "138f0b2551bcafeca6ff2aa88ba8ed0ed8de070841f0c4ef0165df8181eaad7f",
                     "ea4f5bfe8694d8bb74b7b59404632fd5968b774ed545e810de9c32a4fb4192f4",
                     "005ba3b9ac6e90e83effcd25ac4e58a1365a9e35a3d3ae5eb07b9e4d90bcf7506d"},
                    {{0, 2147483647, 1},
                     "73bd9fff1cfbde33a1b846c27085f711c0fe2d66fd32e139d3ebc28e5a4a6b90",
                     "3757c7577170179c7868353ada796c839135b3d30554bbb74a4b1e4a5a58505c",
                     "002e66aa57069c86cc18249aecf5cb5a9cebbfd6fadeab056254763874a9352b45"},
                    {{0, 2147483647, 1, 2147483646},
                     "0902fe8a29f9140480a00ef244bd183e8a13288e4412d8389d140aac1794825a",
                     "5837736c89570de861ebc173b1086da4f505d4adb387c6a1b1342d5e4ac9ec72",
                     "00e33c0f7d81d843c572275f287498e8d408654fdf0d1e065b84e2e6f157aab09b"},
                    {{0, 2147483647, 1, 2147483646, 2},
                     "5d70af781f3a37b829f0d060924d5e960bdc02e85423494afc0b1a41bbe196d4",
                     "551d333177df541ad876a60ea71f00447931c0a9da16f227c11ea080d7391b8d",
                     "0047150c75db263559a70d5778bf36abbab30fb061ad69f69ece61a72b0cfa4fc0"},
                });
}

TEST(Slip10Ed25519, SolanaKeypairFollowsTheAccountPath) {
  std::array<std::uint8_t, 64> seed;
  // The products pass 255 from i = 20 on, where 260 is cut to 4. As 13 is odd, the 64 bytes still
  // all differ, so a swapped or skipped seed byte would change the result.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 13);
  // Index 0 alone could not show where the index goes, because the last two path elements would
  // both be 0. With 5, a path ending in 5, 0 differs from one ending in 0, 5.
  for (std::uint32_t index : {0u, 5u}) {
    const SolKeypair pair = derive_sol_keypair(seed, index);
    // Written unhardened like the vector paths, so 44 is derived as 0x8000002c; setting the bit
    // here too would be wrong.
    const std::uint32_t path[] = {44, 501, index, 0};
    const ExtendedKey node = slip10_ed25519_derive(seed, path);
    EXPECT_EQ(pair.secret, node.key);
    EXPECT_EQ(pair.public_key, ed25519_public_key(node.key));
  }
}

}  // namespace
}  // namespace tollvane::keys

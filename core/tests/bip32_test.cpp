/*
 * Checks hierarchical key derivation: from a seed and a path such as m/44'/60' to a private key
 * and chain code. Two published vectors fix the results level by level, so a failure shows the
 * first step that went wrong. A table of malformed paths fixes the parser's messages, which
 * derive_path passes on with a prefix. The last test ties the EVM shortcut to the general
 * derivation, so the two cannot drift apart.
 */
#include "keys/bip32.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "support/vectors.hpp"

namespace tollvane::keys {
namespace {

using testing_support::kBip32Vector1Seed;
using testing_support::kBip32Vector2Seed;

// What one path must yield. The hex is in lower case because it is compared with to_hex output as
// text.
struct Chain {
  const char* path;
  const char* chain_code;
  const char* private_key;
};

// Derives each path anew from the seed, so the rows do not depend on one another. A failed ASSERT
// leaves this helper but not the calling test, and the remaining rows are then skipped.
void expect_chains(const char* seed_hex, std::initializer_list<Chain> chains) {
  auto seed = from_hex(seed_hex);
  ASSERT_TRUE(seed);
  for (const auto& c : chains) {
    auto node = derive_path(*seed, c.path);
    ASSERT_TRUE(node) << c.path << ": " << node.error().message();
    // The key is compared as well as the chain code because a child is derived from both; an error
    // in either would spread to the levels below.
    EXPECT_EQ(to_hex(node->key.span()), c.private_key) << c.path;
    EXPECT_EQ(to_hex(node->chain_code.span()), c.chain_code) << c.path;
  }
}

TEST(Bip32, PublishedVector1) {
  expect_chains(
      kBip32Vector1Seed,
      {
          {"m", "873dff81c02f525623fd1fe5167eac3a55a049de3d314bb42ee227ffed37d508",
           "e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35"},
          {"m/0'", "47fdacbd0f1097043b78c63c20c34ef4ed9a111d980047ad16282c7ae6236141",
           "edb2e14f9ee77d26dd93b4ecede8d16ed408ce149b6cd80b0715a2d911a0afea"},
          {"m/0'/1", "2a7857631386ba23dacac34180dd1983734e444fdbf774041578e9b6adb37c19",
           "3c6cb8d0f6a264c91ea8b5030fadaa8e538b020f0a387421a12de9319dc93368"},
          {"m/0'/1/2'", "04466b9cc8e161e966409ca52986c584f07e9dc81f735db683c3ff6ec7b1503f",
           "cbce0d719ecf7431d88e6a89fa1483e02e35092af60c042b1df2ff59fa424dca"},
          {"m/0'/1/2'/2", "cfb71883f01676f587d023cc53a35bc7f88f724b1f8c2892ac1275ac822a3edd",
           "0f479245fb19a38a1954c5c7c0ebab2f9bdfd96a17563ef28a6a4b1a2a764ef4"},
          {"m/0'/1/2'/2/1000000000",
           "c783e67b921d2beb8f6b389cc646d7263b4145701dadd2161548a8b078e65e9e",
           "471b76e389e528d6de6d816857e012c5455051cad6660850e58372a6c3e6e7c8"},
      });
}

// Covers indexes at the upper edge: 2147483647 is the highest allowed, here hardened, beside plain
// steps such as 0, 1 and 2.
TEST(Bip32, PublishedVector2) {
  expect_chains(
      kBip32Vector2Seed,
      {
          {"m", "60499f801b896d83179a4374aeb7822aaeaceaa0db1f85ee3e904c4defbd9689",
           "4b03d6fc340455b363f51020ad3ecca4f0850280cf436c70c727923f6db46c3e"},
          {"m/0", "f0909affaa7ee7abe5dd4e100598d4dc53cd709d5a5c2cac40e7412f232f7c9c",
           "abe74a98f6c7eabee0428f53798f0ab8aa1bd37873999041703c742f15ac7e1e"},
          {"m/0/2147483647'", "be17a268474a6bb9c61e1d720cf6215e2a88c5406c4aee7b38547f585c9a37d9",
           "877c779ad9687164e9c2f4f0f4ff0340814392330693ce95a58fe18fd52e6e93"},
          {"m/0/2147483647'/1", "f366f48f1ea9f2d1d3fe958c95ca84ea18e4c4ddb9366c336c927eb246fb38cb",
           "704addf544a06e5ee4bea37098463c23613da32020d604506da8c0518e1da4b7"},
          {"m/0/2147483647'/1/2147483646'",
           "637807030d55d01f9a0cb3a7839515d796bd07706386a6eddf06cc29a65a0e29",
           "f1c7c871a54a804afe328b4c83a1c33b8e5ff48f5087273f04efa83b247d6a2d"},
          {"m/0/2147483647'/1/2147483646'/2",
           "9452b549be8cea3ecb7a84bec10dcfd94afe4d129ebfd3b3cb58eedf394ed271",
           "bb7d39bdb83ecf58f2fd82b6d918341cbef428661ef01ab97c28a4842125ac23"},
      });
}

TEST(Bip32, ParsesPathsAndRejectsMalformedOnes) {
  auto path = parse_derivation_path("m/44'/60'/0'/0/7");
  ASSERT_TRUE(path);
  // An apostrophe sets the top bit of the index, so 0' is kHardened alone, and 2147483647' below
  // becomes 0xffffffff. A bare "m" has no steps and names the master node.
  EXPECT_EQ(*path, (std::vector<std::uint32_t>{44 | kHardened, 60 | kHardened, kHardened, 0, 7}));
  EXPECT_EQ(parse_derivation_path("m/2147483647'")->front(), 0xffffffffu);
  EXPECT_TRUE(parse_derivation_path("m")->empty());

  struct Case {
    const char* path;
    const char* error;
  };
  // Levels are counted from 1 after the "m". At most one apostrophe is taken off, so "0''" leaves
  // "0'", which is not a number, and a lone apostrophe leaves no index at all. The last row is too
  // big even for 64 bits and must still be reported as out of range, not wrap round to a small
  // index.
  const Case cases[] = {
      {"", "path must start with \"m\""},
      {"M/0", "path must start with \"m\""},
      {"/0", "path must start with \"m\""},
      {"m/", "level 1 has no index"},
      {"m//1", "level 1 has no index"},
      {"m/0/'", "level 2 has no index"},
      {"m/0''", "level 1 is not a decimal index"},
      {"m/0h", "level 1 is not a decimal index"},
      {"m/-1", "level 1 is not a decimal index"},
      {"m/ 1", "level 1 is not a decimal index"},
      {"m/2147483648", "level 1 index is not below 2^31"},
      {"m/99999999999999999999999", "level 1 index is not below 2^31"},
  };
  for (const auto& c : cases) {
    auto r = parse_derivation_path(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message(), c.error) << c.path;
    // derive_path reports the same fault under "bad path".
    const std::uint8_t seed[16] = {};
    auto node = derive_path(seed, c.path);
    ASSERT_FALSE(node);
    EXPECT_EQ(node.error().message(), std::string("bad path: ") + c.error);
  }
}

TEST(Bip32, EvmKeyFollowsTheAccountPath) {
  std::array<std::uint8_t, 64> seed;
  // Gives a fixed, varied seed; the cast keeps the low eight bits, so position 37 holds 259 - 256
  // = 3.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7);
  // The first two indexes and the last one allowed, since the final level is not hardened and must
  // stay below 2^31.
  for (std::uint32_t index : {0u, 1u, 2147483647u}) {
    auto key = derive_evm_key(seed, index);
    ASSERT_TRUE(key);
    auto node = derive_path(seed, "m/44'/60'/0'/0/" + std::to_string(index));
    ASSERT_TRUE(node);
    EXPECT_EQ(*key, node->key);
  }
  // 2^31 is one past the end. Accepting it would set the hardened bit and silently select a
  // different kind of child. It is reported at level 5 because the account path puts four levels
  // before it.
  auto r = derive_evm_key(seed, 2147483648u);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "bad path: level 5 index is not below 2^31");
}

}  // namespace
}  // namespace tollvane::keys

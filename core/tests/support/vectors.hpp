#pragma once
// Published vectors that several test files rely on, written once so no two
// tests can disagree about them. Phrases are string_views, as the phrase
// functions take them; addresses and hex are C strings, so they fit the case
// tables the tests build.

#include <gtest/gtest.h>

#include <string_view>

#include "base/hex.hpp"
#include "base/secure.hpp"

namespace tollvane::testing_support {

// BIP-39, all-zero 128-bit entropy.
inline constexpr std::string_view kAbandonPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

// Its seed with the empty passphrase, the only one the wallet uses.
inline constexpr const char* kAbandonSeedHex =
    "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa"
    "6c43daea6690f20ad3d8d48b2d2ce9e38e4";

// Its accounts 0 and 1: EVM at m/44'/60'/0'/0/i, Solana at m/44'/501'/i'/0'.
inline constexpr const char* kAbandonEvm0 = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";
inline constexpr const char* kAbandonSol0 = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
inline constexpr const char* kAbandonEvm1 = "0x6Fac4D18c912343BF86fa7049364Dd4E424Ab9C0";
inline constexpr const char* kAbandonSol1 = "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb";

// The seed above as bytes, for tests that sign with the phrase's keys without
// going through the phrase code.
inline Secret<64> abandon_seed() {
  Secret<64> seed;
  EXPECT_TRUE(from_hex_exact(kAbandonSeedHex, seed.span()));
  return seed;
}

// BIP-39, all-ones entropy of 128 and of 256 bits.
inline constexpr std::string_view kZooWrongPhrase =
    "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";
inline constexpr std::string_view kZooVotePhrase =
    "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
    "vote";

// The seeds of BIP-32's test vectors 1 and 2; SLIP-10 reuses both.
inline constexpr const char* kBip32Vector1Seed = "000102030405060708090a0b0c0d0e0f";
inline constexpr const char* kBip32Vector2Seed =
    "fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b78"
    "75726f6c696663605d5a5754514e4b484542";

// Two of EIP-55's mixed-case examples, for a well-formed address that is none
// of the accounts above.
inline constexpr const char* kEip55Address1 = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
inline constexpr const char* kEip55Address2 = "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359";

}  // namespace tollvane::testing_support

/*
 * Signs three fixed messages of zero, one and two bytes and compares each 64-byte signature, as
 * hex, with the published one.
 */
#include "keys/ed25519.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace tollvane::keys {
namespace {

// RFC 8032 section 7.1, tests 1 to 3: pure Ed25519 signs the message itself.
TEST(Ed25519, SignsTheRfc8032Vectors) {
  // Secrets are 64 hex digits for 32 bytes; each signature is 128 digits, split over two literals.
  const struct {
    const char* secret;
    const char* message;
    const char* signature;
  } cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& c : cases) {
    Secret<32> secret;
    ASSERT_TRUE(from_hex_exact(c.secret, secret.span()));
    auto message = from_hex(c.message);
    ASSERT_TRUE(message);
    // An exact comparison works because Ed25519 derives its nonce from the secret and the message,
    // so signing again gives the same bytes.
    EXPECT_EQ(to_hex(ed25519_sign(secret, *message)), c.signature) << c.secret;
  }
}

}  // namespace
}  // namespace tollvane::keys

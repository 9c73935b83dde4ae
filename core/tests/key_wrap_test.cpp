/*
 * Checks the chain that turns a password and a stick secret into the key that seals a wallet
 * phrase. argon2id stretches the password, hkdf_sha256 mixes the result with the stick secret and
 * the wallet id, and the seal encrypts and authenticates the phrase under that key. The building
 * blocks are first held against known outputs, then the KeyWrap tests join them through
 * derive_kek, seal_secret and open_secret. Opening needs the same password, costs, salt, stick
 * secret and wallet id as sealing. A mismatch there reads as a wrong password, while malformed
 * fields and bad parameters have messages of their own.
 */
#include "vault/key_wrap.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "base/hex.hpp"
#include "support/bytes.hpp"
#include "support/vectors.hpp"
#include "vault/argon2id.hpp"
#include "vault/hkdf.hpp"

namespace tollvane::vault {
namespace {

using testing_support::kAbandonPhrase;
using testing_support::text_bytes;

std::string hex_of(const auto& secret) {
  return to_hex(secret.span());
}

// Reference outputs of the Argon2 authors' test suite (version 0x13,
// password "password", salt "somesalt", 32-byte output).
TEST(Argon2id, ReferenceOutputs) {
  struct Case {
    std::uint32_t t, m_kib, p;
    const char* hash;
  };
  // The first row differs from the second just in memory, from the last just in time, and the
  // middle two differ just in lanes, so each cost has to reach the hash. Memory is in KiB: 1u <<
  // 16 is 65536 KiB, or 64 MiB.
  const Case cases[] = {
      {2, 1u << 16, 1, "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7"},
      {2, 1u << 8, 1, "9dfeb910e80bad0311fee20f9c0e2b12c17987b4cac90c2ef54d5b3021c68bfe"},
      {2, 1u << 8, 2, "6d093c501fd5999645e0ea3bf620d7b8be7fd2db59c20d9fff9539da2bf57037"},
      {1, 1u << 16, 1, "f6a5adc1ba723dddef9b5ac1d464e180fcd9dffc9d1cbf76cca2fed795d9ca98"},
  };
  for (const auto& c : cases) {
    // The costs are given as memory, time, lanes, while the rows list time first.
    auto out = argon2id("password", text_bytes("somesalt"), {c.m_kib, c.t, c.p});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(hex_of(*out), c.hash) << "t=" << c.t << " m=" << c.m_kib << " p=" << c.p;
  }
}

// Backend choice must not affect the key, or a vault sealed through one library could not be
// opened through the other. The first costs, 8 KiB for one lane, are the least that Argon2 allows.
TEST(Argon2id, BothBackendsAgreeWhereBothApply) {
  const auto salt = text_bytes("0123456789abcdef");  // 16 bytes, one lane: libsodium's domain
  for (Argon2Costs costs :
       {Argon2Costs{8, 1, 1}, Argon2Costs{1024, 3, 1}, Argon2Costs{65536, 1, 1}}) {
    auto sodium = argon2id("correct horse", salt, costs, Argon2Backend::libsodium);
    auto reference = argon2id("correct horse", salt, costs, Argon2Backend::libargon2);
    ASSERT_TRUE(sodium && reference);
    EXPECT_EQ(hex_of(*sodium), hex_of(*reference)) << "m=" << costs.m_kib << " t=" << costs.t;
  }
}

// RFC 5869 cases 1 and 3; the second has neither salt nor info.
TEST(Hkdf, Rfc5869Vectors) {
  const struct {
    const char *salt, *info, *okm;
  } cases[] = {
      {"000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  // Both cases use the same input key, 22 bytes of 0x0b.
  std::uint8_t ikm[22];
  std::memset(ikm, 0x0b, sizeof ikm);
  for (const auto& c : cases) {
    auto salt = from_hex(c.salt);
    auto info = from_hex(c.info);
    // 42 bytes are more than one SHA-256 output, so a second round of expansion is needed, of
    // which 10 bytes are used.
    std::uint8_t okm[42];
    auto derived = hkdf_sha256(ikm, *salt, *info, okm);
    ASSERT_TRUE(derived) << derived.error().message();
    EXPECT_EQ(to_hex(okm), c.okm);
  }
}

TEST(Seal, XChaCha20Poly1305DraftVector) {
  Secret<32> key;
  ASSERT_TRUE(from_hex_exact("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f",
                             key.span()));
  std::array<std::uint8_t, 24> nonce{};
  ASSERT_TRUE(from_hex_exact("404142434445464748494a4b4c4d4e4f5051525354555657", nonce));
  auto aad = from_hex("50515253c0c1c2c3c4c5c6c7");
  // The view points into aad, which has to outlive the sealing call. The bytes are not valid text;
  // they are passed on as they are.
  const std::string_view aad_text(reinterpret_cast<const char*>(aad->data()), aad->size());
  const std::string_view plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  auto sealed = seal_secret_with_nonce(key, nonce, aad_text, plaintext);
  ASSERT_TRUE(sealed);
  // The last 32 digits are the 16-byte tag, which follows the encrypted text directly.
  EXPECT_EQ(sealed->ciphertext,
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a8"
            "2f4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369"
            "488f76b2383565d3fff921f9664c97637da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
}

// Small costs keep the tests quick; the algorithm is the same at any cost.
class KeyWrap : public testing::Test {
 protected:
  static constexpr std::string_view kWalletId = "0123456789abcdef0123456789abcdef";

  // The order is algorithm, memory in KiB, time, lanes and the salt in hex.
  KdfParams params{"argon2id", 8, 1, 1, "000102030405060708090a0b0c0d0e0f"};
  Secret<32> stick = Secret<32>();

  void SetUp() override {
    for (std::size_t i = 0; i < 32; ++i) stick[i] = static_cast<std::uint8_t>(0xa0 + i);
  }

  // Reads params and stick at the time of the call, so a test that changes either gets another key
  // from the next call. A failure is recorded and gives a default Secret instead of dereferencing
  // an error.
  Secret<32> kek(std::string_view password, std::string_view wallet_id = kWalletId) {
    auto k = derive_kek(password, params, stick, wallet_id);
    EXPECT_TRUE(k) << k.error().message();
    return k ? std::move(*k) : Secret<32>();
  }

  // Derives the key anew and lets seal_secret pick the nonce, so two calls give different results
  // for the same phrase.
  SealedSecret sealed() {
    auto s = seal_secret(kek("hunter2hunter2"), kWalletId, kAbandonPhrase);
    EXPECT_TRUE(s);
    return *s;
  }
};

TEST_F(KeyWrap, SealThenOpenReturnsThePhrase) {
  const SealedSecret s = sealed();
  // Both fields are hex: 24 nonce bytes make 48 digits, and the ciphertext has two digits for each
  // byte of the phrase plus 32 for the 16-byte tag.
  EXPECT_EQ(s.nonce.size(), 48u);
  EXPECT_EQ(s.ciphertext.size(), kAbandonPhrase.size() * 2 + 32);
  auto opened = open_secret(kek("hunter2hunter2"), kWalletId, s.nonce, s.ciphertext);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, kAbandonPhrase);

  // Using a nonce twice under one key would break the cipher's secrecy, so sealing the same phrase
  // again must give a new nonce.
  const SealedSecret again = sealed();
  EXPECT_NE(again.nonce, s.nonce);
  EXPECT_NE(again.ciphertext, s.ciphertext);
}

// Rebuilds the key by hand: the stretched password and then the stick secret form the 64-byte
// input, the wallet id is the salt, and a fixed label is the info. A change to the order or the
// label would keep existing vaults from opening.
TEST_F(KeyWrap, KekFollowsTheDocumentedConstruction) {
  auto password_key = argon2id("pw", *from_hex(params.salt), {8, 1, 1});
  ASSERT_TRUE(password_key);
  std::uint8_t ikm[64];
  std::memcpy(ikm, password_key->data(), 32);
  std::memcpy(ikm + 32, stick.data(), 32);
  std::uint8_t expected[32];
  ASSERT_TRUE(hkdf_sha256(ikm, text_bytes(kWalletId), text_bytes("keelbox/v1/kek"), expected));
  EXPECT_EQ(hex_of(kek("pw")), to_hex(expected));
}

TEST_F(KeyWrap, AnyChangedFactorIsAWrongPassword) {
  const SealedSecret s = sealed();
  // Swaps one digit for another that is sure to differ: 0 becomes 1, anything else becomes 0. The
  // text stays valid hex, so the failure comes from authentication and not from parsing.
  auto flip_digit = [](std::string hex, std::size_t i) {
    hex[i] = hex[i] == '0' ? '1' : '0';
    return hex;
  };
  Secret<32> other_stick = stick.clone();
  // A single changed bit in the last byte of the stick secret has to be enough.
  other_stick[31] ^= 1;
  std::string other_id(kWalletId);
  other_id[5] = 'f';

  struct Case {
    const char* what;
    Secret<32> key;
    std::string wallet_id, nonce, ciphertext;
  };
  // The id is bound twice, in the key and in the seal, so the "seal only" row fails although its
  // key is right. Spaces around the password count as part of it. A ciphertext of 30 digits is 15
  // bytes, one less than the tag, and must be refused without reading past its end.
  Case cases[] = {
      {"password", kek("hunter2hunter3"), std::string(kWalletId), s.nonce, s.ciphertext},
      {"password with spaces", kek(" hunter2hunter2 "), std::string(kWalletId), s.nonce,
       s.ciphertext},
      {"stick secret", *derive_kek("hunter2hunter2", params, other_stick, kWalletId),
       std::string(kWalletId), s.nonce, s.ciphertext},
      {"wallet id in kdf and seal", kek("hunter2hunter2", other_id), other_id, s.nonce,
       s.ciphertext},
      {"wallet id in seal only", kek("hunter2hunter2"), other_id, s.nonce, s.ciphertext},
      {"nonce digit", kek("hunter2hunter2"), std::string(kWalletId), flip_digit(s.nonce, 7),
       s.ciphertext},
      {"ciphertext digit", kek("hunter2hunter2"), std::string(kWalletId), s.nonce,
       flip_digit(s.ciphertext, 3)},
      {"tag digit", kek("hunter2hunter2"), std::string(kWalletId), s.nonce,
       flip_digit(s.ciphertext, s.ciphertext.size() - 1)},
      {"ciphertext shorter than the tag", kek("hunter2hunter2"), std::string(kWalletId), s.nonce,
       s.ciphertext.substr(0, 30)},
      {"empty ciphertext", kek("hunter2hunter2"), std::string(kWalletId), s.nonce, ""},
  };
  // Not const, because each row's key is moved into open_secret and can be used just once.
  for (auto& c : cases) {
    auto opened = open_secret(std::move(c.key), c.wallet_id, c.nonce, c.ciphertext);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().message(), "Wrong password") << c.what;
  }
}

TEST_F(KeyWrap, MalformedSealedFieldsNameTheFault) {
  const SealedSecret s = sealed();
  struct Case {
    std::string nonce, ciphertext;
    const char* error;
  };
  // The key is right here, so these faults must be told apart from a wrong password. Of a nonce,
  // 47 digits are not whole bytes, while 46 and 50 decode to 23 and 25 bytes and fail on length.
  // Positions count digits from 0.
  const Case cases[] = {
      {s.nonce.substr(0, 47), s.ciphertext, "Odd number of digits"},
      {"zz" + s.nonce.substr(2), s.ciphertext, "Invalid character 'z' at position 0"},
      {s.nonce, s.ciphertext + "0", "Odd number of digits"},
      {s.nonce, s.ciphertext.substr(0, 10) + "x" + s.ciphertext.substr(11),
       "Invalid character 'x' at position 10"},
      {s.nonce.substr(0, 46), s.ciphertext, "corrupt vault: nonce must be 24 bytes, found 23"},
      {s.nonce + "00", s.ciphertext, "corrupt vault: nonce must be 24 bytes, found 25"},
  };
  for (const auto& c : cases) {
    auto opened = open_secret(kek("hunter2hunter2"), kWalletId, c.nonce, c.ciphertext);
    ASSERT_FALSE(opened) << c.error;
    EXPECT_EQ(opened.error().message(), c.error);
  }
}

// The tag is valid, so decryption succeeds and the text check comes after it. "abandon " fills
// bytes 0 to 7, which puts the bad byte at 8.
TEST_F(KeyWrap, PlaintextThatIsNotUtf8IsACorruptVault) {
  std::array<std::uint8_t, 24> nonce{};
  auto s = seal_secret_with_nonce(kek("pw"), nonce, kWalletId, "abandon \xff about");
  ASSERT_TRUE(s);
  auto opened = open_secret(kek("pw"), kWalletId, s->nonce, s->ciphertext);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().outermost(), "corrupt vault");
  EXPECT_EQ(opened.error().message(), "corrupt vault: invalid utf-8 sequence at byte 8");
}

TEST_F(KeyWrap, ParameterChecksInOrder) {
  struct Case {
    KdfParams kdf;
    std::string password;
    const char* error;
  };
  const std::string salt = "000102030405060708090a0b0c0d0e0f";
  // Rows with several faults fix the order of the checks: algorithm name, hex of the salt, memory,
  // time, lanes. Memory must be at least 8 KiB per lane, so 15 is too little for two lanes, which
  // need 16. With 1u << 24 lanes the memory is ample and the lane limit alone fails. A salt of 7
  // bytes is one short of the minimum.
  const Case cases[] = {
      {{"argon2i", 8, 1, 1, salt}, "pw", "unsupported kdf argon2i"},
      {{"Argon2id", 8, 1, 1, salt}, "pw", "unsupported kdf Argon2id"},
      {{"", 4, 0, 0, "zz"}, "pw", "unsupported kdf "},
      {{"argon2id", 4, 0, 0, "abc"}, "pw", "Odd number of digits"},
      {{"argon2id", 4, 0, 0, "0g"}, "pw", "Invalid character 'g' at position 1"},
      {{"argon2id", 4, 1, 1, salt}, "pw", "kdf params: memory cost is too small"},
      {{"argon2id", 15, 1, 2, salt}, "pw", "kdf params: memory cost is too small"},
      {{"argon2id", 8, 0, 0, salt}, "pw", "kdf params: time cost is too small"},
      {{"argon2id", 8, 1, 0, salt}, "pw", "kdf params: not enough threads"},
      {{"argon2id", 0xffffffffu, 1, 1u << 24, salt}, "pw", "kdf params: too many threads"},
      {{"argon2id", 8, 1, 1, "00010203040506"}, "pw", "kdf: salt is too short"},
      {{"argon2id", 8, 1, 1, ""}, "pw", "kdf: salt is too short"},
  };
  for (const auto& c : cases) {
    auto k = derive_kek(c.password, c.kdf, stick, kWalletId);
    ASSERT_FALSE(k) << c.error;
    EXPECT_EQ(k.error().message(), c.error);
  }
}

TEST_F(KeyWrap, OpeningUsesTheStoredCosts) {
  // An 8-byte salt and two lanes take the libargon2 path; the vault's own
  // costs, not the creation defaults, must be what opens it.
  params = {"argon2id", 64, 2, 2, "0001020304050607"};
  auto s = seal_secret(kek("pw"), kWalletId, kAbandonPhrase);
  ASSERT_TRUE(s);
  auto opened = open_secret(kek("pw"), kWalletId, s->nonce, s->ciphertext);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, kAbandonPhrase);
  // The password stays the same, but one more pass gives another key, which cannot be told from a
  // wrong password.
  params.t = 3;
  EXPECT_EQ(open_secret(kek("pw"), kWalletId, s->nonce, s->ciphertext).error().message(),
            "Wrong password");
}

}  // namespace
}  // namespace tollvane::vault

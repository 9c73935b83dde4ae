/*
 * Checks EVM and Solana address handling in both directions: text parsed to bytes, and bytes or a
 * private key turned into text. Expected values come from shared vectors and from literals, so an
 * encoder and a parser that were wrong in the same way would still be caught. The accepting tests
 * unwrap a result after asserting success, and the rejecting tests compare exact messages. Those
 * messages also pin the order of the parser's checks, since many inputs have more than one fault.
 */
#include "keys/address.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/hex.hpp"
#include "keys/base58.hpp"
#include "support/bytes.hpp"
#include "support/vectors.hpp"

namespace tollvane::keys {
namespace {

using testing_support::evm_address;
using testing_support::kAbandonEvm0;
using testing_support::kAbandonSol0;
using testing_support::kEip55Address1;
using testing_support::kEip55Address2;

// EIP-55's own examples: all upper case, all lower case, then mixed.
constexpr const char* kEip55Examples[] = {
    "0x52908400098527886E0F7030069857D2E4169EE7",
    "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
    "0xde709f2102306220921060314715629080e2fb77",
    "0x27b1fdb04752bbc536007a920d24acb045561c26",
    kEip55Address1,
    kEip55Address2,
    "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
    "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
};

// The cast to unsigned char matters because std::tolower has undefined behaviour for negative
// values other than EOF, which a plain char can hold.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(EvmAddress, ChecksumTextMatchesEip55) {
  // Each example is already in checksum form, so its text serves as both input and expected
  // output. The first two characters, "0x", are dropped before the digits become bytes, which
  // loses the letter case; checksum_address has to rebuild it.
  for (std::string_view text : kEip55Examples) {
    EXPECT_EQ(checksum_address(evm_address(text.substr(2))), text);
  }
}

TEST(EvmAddress, DerivedFromThePrivateKey) {
  struct Case {
    const char* private_key;
    const char* address;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf"},
      {"1ab42cc412b618bdea3a599e3c9bae199ebf030895b039e9db1e30dafb12b727", kAbandonEvm0},
  };
  for (const auto& c : cases) {
    // The key is decoded straight into the Secret's own storage, and exactly 64 hex digits are
    // needed to fill its 32 bytes.
    Secret<32> key;
    ASSERT_TRUE(from_hex_exact(c.private_key, key.span()));
    EXPECT_EQ(checksum_address(evm_address_of(key)), c.address);
  }
}

TEST(EvmAddress, ParsesEveryAcceptedForm) {
  for (std::string text : kEip55Examples) {
    const auto digits = text.substr(2);
    const EvmAddress expected = evm_address(digits);
    // Digits in a single case carry no checksum and are accepted as they are, while mixed case
    // must match EIP-55. The prefix is optional and may be "0x" or "0X". Surrounding white space
    // includes the non-breaking space (c2 a0) and the ideographic space (e3 80 80).
    const std::string accepted[] = {
        text,
        digits,
        "0x" + lower(digits),
        "0X" + upper(digits),
        upper(digits),
        " \t" + text + "\n\xc2\xa0",
        "\xe3\x80\x80" + digits + " ",
    };
    for (const auto& form : accepted) {
      auto r = parse_evm_address(form);
      ASSERT_TRUE(r) << form << ": " << r.error().message();
      EXPECT_EQ(*r, expected) << form;
    }
  }
}

TEST(EvmAddress, RejectsWithTheFirstFault) {
  const std::string digits = std::string(kEip55Address1).substr(2);
  const std::string length = "EVM address must be 40 hex characters";
  const std::string hex = "EVM address is not valid hex";
  const std::string checksum = "EVM address checksum mismatch (possible typo)";
  std::string e_acute_20;
  for (int i = 0; i < 20; ++i) e_acute_20 += "\xc3\xa9";
  struct Case {
    std::string text;
    std::string error;
  };
  // Length is checked first, then hex digits, then the checksum. A single prefix is removed before
  // counting: "0x0x" plus 38 digits leaves 40 characters and fails on the inner 'x', whereas "x"
  // plus 40 digits makes 41 and fails on length. An inner space also counts, giving 41. The last
  // two rows have one letter in the opposite case, which makes them mixed and so subject to the
  // checksum.
  const Case cases[] = {
      {"", length},
      {"0x", length},
      {"   ", length},
      {"0x" + digits.substr(1), length},
      {"0x" + digits + "0", length},
      {digits.substr(1), length},
      {"0x" + digits.substr(0, 20) + " " + digits.substr(20), length},
      {"x" + digits, length},
      {"0x" + digits.substr(0, 39) + "g", hex},
      {"g" + digits.substr(1), hex},
      {"0x0x" + digits.substr(2), hex},
      {"+" + digits.substr(1), hex},
      // Lengths count bytes: 20 two-byte characters are 40 bytes, not hex.
      {e_acute_20, hex},
      {e_acute_20.substr(2), length},
      {"0x\xc3\xa9" + digits.substr(2), hex},
      // One letter's case flipped: no longer the EIP-55 form.
      {"0x5AAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", checksum},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", checksum},
      {"0x" + lower(digits.substr(0, 39)) + "D", checksum},
      {"0x" + upper(digits.substr(0, 39)) + "d", checksum},
  };
  for (const auto& c : cases) {
    auto r = parse_evm_address(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

TEST(SolAddress, ParsesBase58OfThirtyTwoBytes) {
  struct Case {
    const char* text;
    const char* hex;
  };
  // A leading '1' stands for one zero byte, so 32 of them decode to 32 zero bytes. The second row
  // is the largest 32-byte value. A null hex means that only acceptance is checked, here of text
  // wrapped in spaces, a newline and an em space.
  const Case cases[] = {
      {"11111111111111111111111111111111",
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG",
       "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
      {"  HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk\n\xe2\x80\x83", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_sol_address(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    if (c.hex != nullptr) {
      EXPECT_EQ(to_hex(*r), c.hex);
    }
  }
  auto r = parse_sol_address(kAbandonSol0);
  ASSERT_TRUE(r);
  // Encoding the parsed bytes again must give the same text, which checks them without a hex copy
  // of the address.
  EXPECT_EQ(to_base58(*r), kAbandonSol0);
}

TEST(SolAddress, RejectsWithTheFirstFault) {
  const std::string base58 = "Solana address is not valid base58";
  const std::string size = "Solana address must be 32 bytes";
  const std::string valid = kAbandonSol0;
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"0" + valid.substr(1), base58},
      {"O" + valid.substr(1), base58},
      {"I" + valid.substr(1), base58},
      {"l" + valid.substr(1), base58},
      {valid.substr(0, 20) + " " + valid.substr(20), base58},
      {"0x" + valid, base58},
      {valid + "\xc3\xa9", base58},
      // A bad character wins even when the text is far too long.
      {std::string(500, 'z') + "0", base58},
      {"", size},
      {"  ", size},
      {"4uQeVj5tqViQh7yWWGStvkEG1Zmhx6uasJtWCJziofL", size},     // 31 bytes
      {"2K3n5t4wSaF5mj27Tw9vStXWLWyRjjiH5Cp3CFLpKVCr1c", size},  // 33 bytes
      {"1" + valid, size},                                       // leading zero byte
      {"111111111111111111111111111111111", size},
      {std::string(5000, 'z'), size},
  };
  for (const auto& c : cases) {
    auto r = parse_sol_address(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tollvane::keys

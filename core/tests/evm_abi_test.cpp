/*
 * Checks the conversions between JSON-RPC values, ABI-encoded bytes and native numbers and text.
 * decode_quantity and decode_data turn a JSON result into a number or bytes, while decode_word,
 * decode_decimals and decode_symbol read such bytes further. The last tests go the other way and
 * build call data and request parameters. The small builders at the top assemble ABI words by
 * hand, so the decoders are not tested against the library's own encoding. Tables pair an input
 * with its value or with the exact error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "base/hex.hpp"
#include "evm/abi.hpp"
#include "evm/symbol.hpp"
#include "keys/keccak.hpp"
#include "support/bytes.hpp"
#include "support/vectors.hpp"

namespace tollvane::evm {
namespace {

using testing_support::hex_bytes;
using testing_support::kEip55Address1;
using testing_support::text_bytes;

// A 32-byte word: the low 16 bytes hold `low`, the high 16 bytes `high`.
Bytes word(u128 low, u128 high = 0) {
  Bytes out(32, 0);
  // Big-endian: byte 31 takes the lowest eight bits. word(256) has a 1 in byte 30, and word(0, 1),
  // which is 2^128, has it in byte 15.
  for (int i = 0; i < 16; ++i) {
    out[31 - i] = static_cast<std::uint8_t>(low >> (8 * i));
    out[15 - i] = static_cast<std::uint8_t>(high >> (8 * i));
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The standard ABI encoding of one string: offset 32, length, padded bytes.
Bytes abi_string(std::string_view text) {
  Bytes body = text_bytes(text);
  // Rounds up to whole words: 4 bytes become 32, 33 become 64, and an empty text adds nothing. The
  // length word keeps the unpadded size, which is how padding is told from text.
  body.resize((body.size() + 31) / 32 * 32, 0);
  return concat({word(32), word(text.size()), body});
}

// Puts value and error into one string so that a table row needs a single expected field; the
// prefix keeps the two apart.
std::string outcome(const Result<u128>& r) {
  return r ? "= " + u128_to_decimal(*r) : "! " + r.error().message();
}

TEST(EvmQuantity, DecodesHexOrNamesTheFault) {
  const std::string max = u128_to_decimal(kU128Max);
  const std::string too_large = "! number too large to fit in target type";
  const std::string invalid = "! invalid digit found in string";
  // Leading 0x prefixes are stripped, even repeated ones, and then one plus sign may precede the
  // digits. Thus "0x+10" is 16, but "+0x1" fails at the x because nothing is stripped after the
  // sign. Text that is empty after the prefixes counts as zero, while a lone sign is an error. The
  // limit is on the value and not on the digit count: 32 f digits fill 128 bits, a leading zero
  // changes nothing, and a 1 followed by 32 zeros is 2^128 and too large.
  const struct {
    Json result;
    std::string expected;
  } cases[] = {
      {"0x0", "= 0"},
      {"0x", "= 0"},
      {"0", "= 0"},
      {"", "= 0"},
      {"0x1F", "= 31"},
      {"0x1f", "= 31"},
      {"1f", "= 31"},
      {"0x0x10", "= 16"},
      {"0x+10", "= 16"},
      {"+0", "= 0"},
      {"0x00000000000000000000000000000000000001", "= 1"},
      {"0x" + std::string(32, 'f'), "= " + max},
      {"0x0" + std::string(32, 'F'), "= " + max},
      {"0x1" + std::string(32, '0'), too_large},
      {"0x" + std::string(33, 'f'), too_large},
      // The first fault from the left decides.
      {"0x" + std::string(33, 'f') + "g", too_large},
      {"0xg", invalid},
      {"+", invalid},
      {"-", invalid},
      {"0x+", invalid},
      {"-1", invalid},
      {"++1", invalid},
      {"0X10", invalid},
      {"0x1 ", invalid},
      {" 0x1", invalid},
      {"+0x1", invalid},
      {Json(5), "! expected hex quantity, got 5"},
      {Json(nullptr), "! expected hex quantity, got null"},
      {Json(-1.5), "! expected hex quantity, got -1.5"},
      {Json::parse(R"({"a":[1,true]})"), R"(! expected hex quantity, got {"a":[1,true]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(decode_quantity(c.result)), c.expected) << c.result.dump();
  }
}

TEST(EvmQuantity, QuotesANonStringWithInvalidUtf8WithoutThrowing) {
  // Wrapped in an array to reach the path that quotes the value. The byte 0xff is not valid UTF-8
  // and appears in the message as U+FFFD.
  Json result = Json::array({std::string("\xff")});
  auto r = decode_quantity(result);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "expected hex quantity, got [\"\xEF\xBF\xBD\"]");
}

TEST(EvmData, DecodesHexOrNamesTheFault) {
  // Whole bytes are needed here, so "0x1" fails although it is a valid quantity. Positions in the
  // messages count from after the stripped prefixes: in "0x0x0g" the g is at 1. An upper-case 0X
  // is not a prefix, so its X is reported at 1.
  const struct {
    Json result;
    const char* hex;    // decoded bytes, when it decodes
    const char* error;  // otherwise
  } cases[] = {
      {"0x", "", nullptr},
      {"", "", nullptr},
      {"0x0x00ff", "00ff", nullptr},
      {"0xABcd", "abcd", nullptr},
      {"abcd", "abcd", nullptr},
      {"0x1", nullptr, "Odd number of digits"},
      {"0xzz", nullptr, "Invalid character 'z' at position 0"},
      {"0x0x0g", nullptr, "Invalid character 'g' at position 1"},
      {"0X00", nullptr, "Invalid character 'X' at position 1"},
      {Json(nullptr), nullptr, "expected hex data"},
      {Json(5), nullptr, "expected hex data"},
      {Json::array({"0x00"}), nullptr, "expected hex data"},
  };
  for (const auto& c : cases) {
    auto r = decode_data(c.result);
    // Each row sets exactly one of hex and error; a null error means that the input decodes.
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.result.dump() << ": " << r.error().message();
      EXPECT_EQ(to_hex(*r), c.hex);
    } else {
      ASSERT_FALSE(r) << c.result.dump();
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(EvmWord, ReadsTheLowHalfOfTheFirstWord) {
  EXPECT_EQ(decode_word(word(kU128Max)), kU128Max);
  // Eight different bytes, so that a wrong byte order cannot give the same number.
  EXPECT_EQ(decode_word(word(0x0102030405060708)), 0x0102030405060708u);
  // A second word, even a wild one, is ignored.
  EXPECT_EQ(decode_word(concat({word(7), word(kU128Max, kU128Max)})), 7u);

  EXPECT_EQ(decode_word(Bytes(31, 0)).error().message(), "short ABI word");
  EXPECT_EQ(decode_word(Bytes{}).error().message(), "short ABI word");
  EXPECT_EQ(decode_word(word(0, 1)).error().message(), "value exceeds 128 bits");
  // The highest bit of the whole word, where the line before sets the lowest bit of the upper
  // half: all of that half has to be zero.
  EXPECT_EQ(decode_word(word(0, u128{1} << 127)).error().message(), "value exceeds 128 bits");
}

TEST(EvmWord, DecimalsFitOneByte) {
  EXPECT_EQ(decode_decimals(word(18)), 18);
  EXPECT_EQ(decode_decimals(word(0)), 0);
  EXPECT_EQ(decode_decimals(word(255)), 255);
  // 256 and 2^64 both have a zero low byte, so cutting them down instead of checking the range
  // would report 0 decimals.
  EXPECT_EQ(decode_decimals(word(256)).error().message(), "bad decimals");
  EXPECT_EQ(decode_decimals(word(u128{1} << 64)).error().message(), "bad decimals");
  // A short or oversized word keeps the message that decode_word gives for it and is not reported
  // as bad decimals.
  EXPECT_EQ(decode_decimals(Bytes(16, 0)).error().message(), "short ABI word");
  EXPECT_EQ(decode_decimals(word(18, 1)).error().message(), "value exceeds 128 bits");
}

TEST(EvmSymbol, DecodesBothReplyShapesAndCleansTheText) {
  // A reply of exactly 32 bytes is read as bytes32 text padded with zeros, not as the ABI string
  // layout.
  Bytes mkr = text_bytes("MKR");
  mkr.resize(32, 0);
  Bytes split = text_bytes("AB");
  split.resize(32, 0);
  split[5] = 'C';  // after the first zero: not part of the symbol

  const std::string replacement = "\xEF\xBF\xBD";
  const std::string e_acute = "\xC3\xA9";
  std::string sixteen_e_acute;
  // 32 bytes but 16 characters, which is the limit: the X added in the table must be cut and none
  // of these lost.
  for (int i = 0; i < 16; ++i) sixteen_e_acute += e_acute;

  // The limit of 16 applies to the characters that are kept, so 20 control bytes before "ABC" cost
  // nothing. Bad UTF-8 becomes U+FFFD, just one for the whole cut-off sequence \xe2\x82. In the
  // offset row the first word points to byte 64, so 0xdead is skipped, the length 3 is read there
  // and "DAI" starts at byte 96.
  const struct {
    const char* name;
    Bytes data;
    std::string expected;
  } cases[] = {
      {"abi string", abi_string("USDC"), "USDC"},
      {"bytes32", mkr, "MKR"},
      {"bytes32 stops at the first zero", split, "AB"},
      {"bytes32 without a zero", Bytes(32, 'Z'), std::string(16, 'Z')},
      {"longer than 16", abi_string("ABCDEFGHIJKLMNOPQRST"), "ABCDEFGHIJKLMNOP"},
      {"invalid utf-8",
       abi_string("A\xff"
                  "B"),
       "A" + replacement + "B"},
      {"truncated sequence", abi_string("A\xe2\x82"), "A" + replacement},
      {"controls dropped",
       abi_string(std::string("\x01U\x00S\x1f\x7f"
                              "D\xc2\x80\xc2\x9f"
                              "C",
                              12)),
       "USDC"},
      {"controls do not count", abi_string(std::string(20, '\x01') + "ABC"), "ABC"},
      {"U+00A0 is kept",
       abi_string("A\xc2\xa0"
                  "B"),
       "A\xc2\xa0"
       "B"},
      {"multibyte counts once", abi_string(sixteen_e_acute + "X"), sixteen_e_acute},
      {"four-byte character", abi_string("\xF0\x9F\x92\xB0$"), "\xF0\x9F\x92\xB0$"},
      {"offset past the first word",
       concat({word(64), word(0xdead), word(3), text_bytes("DAI"), Bytes(29, 0)}), "DAI"},
      {"string ends exactly at the end", concat({word(32), word(32), Bytes(32, 'Q')}),
       std::string(16, 'Q')},
  };
  for (const auto& c : cases) {
    auto r = decode_symbol(c.data);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

// Characters that reorder or hide the text around them would let a contract
// name itself like another token. Each range is tried at both ends and in the
// middle; the neighbours just outside a range stay.
TEST(EvmSymbol, DropsBidirectionalAndZeroWidthCharacters) {
  // The mark takes three bytes in UTF-8, so the word holds six bytes of text and 26 zeros.
  Bytes bom_word = text_bytes("\uFEFFMKR");
  bom_word.resize(32, 0);
  std::string hidden_between;
  // Sixteen visible letters with a hidden character after each. The Q added in the table is the
  // seventeenth visible one and must be cut; if hidden ones counted, only eight letters would be
  // left.
  for (int i = 0; i < 16; ++i) hidden_between += "A\u200B";

  const struct {
    const char* name;
    Bytes data;
    std::string expected;
  } cases[] = {
      {"U+200B zero width space", abi_string("US\u200BDC"), "USDC"},
      {"U+200D zero width joiner", abi_string("US\u200DDC"), "USDC"},
      {"U+200F right-to-left mark", abi_string("USDC\u200F"), "USDC"},
      {"U+202A left-to-right embedding", abi_string("\u202AUSDC"), "USDC"},
      {"U+202C pop directional formatting", abi_string("USD\u202CC"), "USDC"},
      {"U+202E right-to-left override", abi_string("\u202ECDSU"), "CDSU"},
      {"U+2066 left-to-right isolate", abi_string("U\u2066SDC"), "USDC"},
      {"U+2067 right-to-left isolate", abi_string("USDC\u2067"), "USDC"},
      {"U+2069 pop directional isolate", abi_string("US\u2069DC"), "USDC"},
      {"U+FEFF byte order mark", abi_string("\uFEFFUSDC"), "USDC"},
      {"bytes32 with a byte order mark", bom_word, "MKR"},
      {"mixed with other text", abi_string("U\u200BS\u202ED\u2068C\uFEFF\xc3\xa9"), "USDC\xc3\xa9"},
      {"dropped ones do not count", abi_string(hidden_between + "Q"), std::string(16, 'A')},
      {"U+200A before the range", abi_string("\u200A\u200B"), "\u200A"},
      {"U+2010 after the range", abi_string("\u200F\u2010"), "\u2010"},
      {"U+2029 before the range", abi_string("\u2029\u202A"), "\u2029"},
      {"U+202F after the range", abi_string("\u202E\u202F"), "\u202F"},
      {"U+2065 before the range", abi_string("\u2065\u2066"), "\u2065"},
      {"U+206A after the range", abi_string("\u2069\u206A"), "\u206A"},
      {"U+FEFE and U+FF01 around U+FEFF", abi_string("\uFEFE\uFEFF\uFF01"), "\uFEFE\uFF01"},
  };
  for (const auto& c : cases) {
    auto r = decode_symbol(c.data);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

TEST(EvmSymbol, RefusesRepliesWithoutAUsableSymbol) {
  // Serves for values that look small after wrapping: an offset of 2^64 - 16 plus its 32-byte
  // length word wraps to 16 in 64 bits, which would seem to lie inside the 64-byte reply.
  const u128 two64 = u128{1} << 64;
  Bytes all_zero_word(32, 0);
  // A reply is either exactly one word or at least two, for offset and length; 31, 33 and 63 bytes
  // are neither. With an offset of 64 the length word would fill bytes 64 to 95, but that reply
  // ends after byte 63. An offset or length above 128 bits keeps the message of decode_word
  // instead of "bad symbol".
  const struct {
    const char* name;
    Bytes data;
    const char* error;
  } cases[] = {
      {"empty reply", {}, "token has no symbol()"},
      {"31 bytes", Bytes(31, 'A'), "token has no symbol()"},
      {"33 bytes", Bytes(33, 'A'), "token has no symbol()"},
      {"63 bytes", Bytes(63, 'A'), "token has no symbol()"},
      {"bytes32 of zeros", all_zero_word, "empty symbol"},
      {"only controls", abi_string("\n\t"), "empty symbol"},
      {"only bidirectional and zero-width characters",
       abi_string("\u200B\u200F\u202A\u202E\u2066\u2069\uFEFF"), "empty symbol"},
      {"empty string", abi_string(""), "empty symbol"},
      {"offset leaves no length word", concat({word(64), word(0)}), "bad symbol"},
      {"offset near 2^64", concat({word(two64 - 16), word(0)}), "bad symbol"},
      {"offset 2^128-1", concat({word(kU128Max), word(0)}), "bad symbol"},
      {"length past the end", concat({word(32), word(1)}), "bad symbol"},
      {"length one past", concat({word(32), word(33), Bytes(32, 'A')}), "bad symbol"},
      // offset + 32 + length wraps to 0 in 64-bit arithmetic.
      {"length wrapping 64 bits", concat({word(32), word(two64 - 64), Bytes(32, 'A')}),
       "bad symbol"},
      {"length 2^128-1", concat({word(32), word(kU128Max), Bytes(32, 'A')}), "bad symbol"},
      {"offset above 128 bits", concat({word(32, 1), word(4), Bytes(32, 'A')}),
       "value exceeds 128 bits"},
      {"length above 128 bits", concat({word(32), word(4, 1), Bytes(32, 'A')}),
       "value exceeds 128 bits"},
  };
  for (const auto& c : cases) {
    auto r = decode_symbol(c.data);
    // The streamed text is evaluated only when the assertion fails, which is when r holds a value,
    // so *r is valid there.
    ASSERT_FALSE(r) << c.name << ": " << *r;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
  }
}

TEST(EvmAbi, SelectorsAreTheKeccakOfTheirSignatures) {
  const struct {
    Selector selector;
    std::string_view signature;
  } cases[] = {
      {kSymbolSelector, "symbol()"},
      {kDecimalsSelector, "decimals()"},
      {kBalanceOfSelector, "balanceOf(address)"},
      {kTransferSelector, "transfer(address,uint256)"},
      {kL1FeeUpperBoundSelector, "getL1FeeUpperBound(uint256)"},
      {kL1FeeSelector, "getL1Fee(bytes)"},
  };
  for (const auto& c : cases) {
    const auto digest = keys::keccak256(text_bytes(c.signature));
    // Compares as many bytes as the selector has, that is the start of the digest.
    EXPECT_TRUE(std::equal(c.selector.begin(), c.selector.end(), digest.begin())) << c.signature;
  }
}

TEST(EvmAbi, TransferCallData) {
  keys::EvmAddress recipient;
  recipient.fill(0x11);
  const Bytes data = transfer_call_data(recipient, 1);
  // 68 bytes: the 4-byte selector, then address and amount as 32-byte words, both padded with
  // zeros on the left. 24 zeros and 40 address digits fill the first word, 63 zeros and a 1 the
  // second.
  EXPECT_EQ(to_hex(data),
            "a9059cbb" + std::string(24, '0') + std::string(40, '1') + std::string(63, '0') + "1");

  const Bytes max = transfer_call_data(recipient, kU128Max);
  ASSERT_EQ(max.size(), 68u);
  // Offset 36 skips the selector and the address word. The amount has at most 128 bits, so the
  // upper half of its word stays zero even at the maximum.
  EXPECT_EQ(to_hex(std::span(max).subspan(36)), std::string(32, '0') + std::string(32, 'f'));
}

TEST(EvmAbi, BalanceOfCallData) {
  auto owner = keys::parse_evm_address(kEip55Address1);
  ASSERT_TRUE(owner);
  EXPECT_EQ(to_hex(balance_of_call_data(*owner)),
            "70a08231" + std::string(24, '0') + "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
}

TEST(EvmParams, QuantityAddressAndData) {
  const struct {
    u128 value;
    const char* text;
  } quantities[] = {
      {0, "0x0"},
      {1, "0x1"},
      {255, "0xff"},
      {256, "0x100"},
      {u128{1} << 64, "0x10000000000000000"},
      {kU128Max, "0xffffffffffffffffffffffffffffffff"},
  };
  // Quantities are written with the fewest digits, and zero still needs one.
  for (const auto& q : quantities) EXPECT_EQ(quantity_param(q.value), q.text);

  auto address = keys::parse_evm_address(kEip55Address1);
  ASSERT_TRUE(address);
  EXPECT_EQ(address_param(*address), "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  // Unlike a quantity, an address keeps all 40 digits, and data keeps its leading zero bytes.
  EXPECT_EQ(address_param(keys::EvmAddress{}), "0x" + std::string(40, '0'));

  EXPECT_EQ(data_param({}), "0x");
  EXPECT_EQ(data_param(hex_bytes("00AB0f")), "0x00ab0f");
}

}  // namespace
}  // namespace tollvane::evm

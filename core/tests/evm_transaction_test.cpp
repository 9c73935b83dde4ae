/*
 * Tests RLP coding, gas and fee arithmetic, and the signing of fee-market (type 2) transactions,
 * mostly by comparing exact bytes or values with fixed expectations. Small builder functions make
 * transfers that feed a shared table of reference vectors, and several tests walk that table: one
 * compares our output with it, one decodes the signed bytes again, and one hands them to ethers in
 * a Node process. The decoder tests start from good bytes and spoil one thing at a time, so a
 * refusal can be traced to that change. Keys, digests and signature nonces are fixed or derived
 * deterministically, so results repeat from run to run. The ethers test is skipped when that
 * package is not installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "evm/fees.hpp"
#include "evm/rlp.hpp"
#include "evm/signature.hpp"
#include "evm/transaction.hpp"
#include "keys/bip32.hpp"
#include "keys/bip39.hpp"
#include "keys/keccak.hpp"
#include "support/bytes.hpp"
#include "support/run_program.hpp"
#include "support/vectors.hpp"

namespace tollvane::evm {
namespace {

using testing_support::evm_address;
using testing_support::hex_bytes;
using testing_support::kAbandonPhrase;
using testing_support::kEip55Address1;
using testing_support::kEip55Address2;
using testing_support::text_bytes;

constexpr const char* kPeersDir = TOLLVANE_SOURCE_DIR "/tests/peers";

// The items must already be RLP-encoded, because encode_list puts a list header in front of their
// bytes and does not encode them again. Taking a vector by value lets the tests write nested
// braces.
Bytes list(std::vector<Bytes> items) {
  return rlp::encode_list(items);
}

// The example key of EIP-155: 0x4646...46.
Secret<32> example_key() {
  Secret<32> key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = 0x46;
  return key;
}

TEST(Rlp, PublishedExamplesAndLengthBoundaries) {
  const std::string lorem = "Lorem ipsum dolor sit amet, consectetur adipisicing elit";
  // RLP's one-byte string header reaches 55 bytes, so 56 is the first length that needs the long
  // form. A text of another length would miss that boundary.
  ASSERT_EQ(lorem.size(), 56u);
  const Bytes empty_list = list({});
  const Bytes list_of_empty = list({empty_list});
  // Four bytes 00 00 01 00 must shrink to 01 00 and give 820100. Two zero bytes shrink to nothing
  // and give 80, the same as integer 0.
  const Bytes leading_zeros[] = {{0, 0, 1, 0}, {0, 0}};
  // Integers and byte strings part ways at zero: the integer 0 is the empty string, 80, while the
  // byte 0x00 stands for itself. Likewise 127 is the single byte 7f, but 128 needs a header and
  // becomes 8180.
  const struct {
    const char* name;
    Bytes encoded;
    std::string expected;
  } cases[] = {
      {"\"dog\"", rlp::encode_bytes(text_bytes("dog")), "83646f67"},
      {"[\"cat\", \"dog\"]",
       list({rlp::encode_bytes(text_bytes("cat")), rlp::encode_bytes(text_bytes("dog"))}),
       "c88363617483646f67"},
      {"empty string", rlp::encode_bytes({}), "80"},
      {"empty list", empty_list, "c0"},
      {"integer 0", rlp::encode_uint(0), "80"},
      {"byte 0x00", rlp::encode_bytes(std::vector<std::uint8_t>{0}), "00"},
      {"byte 0x0f", rlp::encode_bytes(std::vector<std::uint8_t>{0x0f}), "0f"},
      {"integer 15", rlp::encode_uint(15), "0f"},
      {"integer 127", rlp::encode_uint(127), "7f"},
      {"integer 128", rlp::encode_uint(128), "8180"},
      {"integer 1024", rlp::encode_uint(1024), "820400"},
      {"integer 2^128-1", rlp::encode_uint(kU128Max), "90" + std::string(32, 'f')},
      {"big-endian 00000100", rlp::encode_big_endian(leading_zeros[0]), "820100"},
      {"big-endian 0000", rlp::encode_big_endian(leading_zeros[1]), "80"},
      {"55-byte string", rlp::encode_bytes(Bytes(55, 0xaa)), "b7" + std::string(110, 'a')},
      {"56-byte string", rlp::encode_bytes(text_bytes(lorem)), "b838" + to_hex(text_bytes(lorem))},
      {"1024-byte string", rlp::encode_bytes(Bytes(1024, 0)), "b90400" + std::string(2048, '0')},
      {"set-theoretic three", list({empty_list, list_of_empty, list({empty_list, list_of_empty})}),
       "c7c0c1c0c3c0c1c0"},
      {"list of the 56-byte string", list({rlp::encode_bytes(text_bytes(lorem))}),
       "f83ab838" + to_hex(text_bytes(lorem))},
  };
  // Headers count the encoded payload, inner headers included. The 56-byte string takes two header
  // bytes, so the list around it holds 58 bytes, 0x3a, and starts f83a.
  for (const auto& c : cases) EXPECT_EQ(to_hex(c.encoded), c.expected) << c.name;
}

// Walks a decoded item depth first and encodes the innermost items before the list around them,
// since a list header needs the encoded size of its content. The recursion goes no deeper than the
// nesting the decoder accepted.
Bytes reencode(const rlp::Item& item) {
  if (!item.is_list) return rlp::encode_bytes(item.bytes);
  std::vector<Bytes> items;
  for (const auto& inner : item.items) items.push_back(reencode(inner));
  return rlp::encode_list(items);
}

TEST(Rlp, DecodingGivesBackWhatWasEncoded) {
  const std::string lorem = "Lorem ipsum dolor sit amet, consectetur adipisicing elit";
  const Bytes empty_list = list({});
  // The set-theoretic three in this list nests four lists deep and must decode, whereas the
  // refusal test below shows five being turned down. Together they pin the depth limit from both
  // sides.
  for (const Bytes& encoded :
       {rlp::encode_bytes(text_bytes("dog")), rlp::encode_bytes({}), rlp::encode_uint(0),
        rlp::encode_uint(127), rlp::encode_uint(128), rlp::encode_uint(kU128Max),
        rlp::encode_bytes(Bytes(55, 0xaa)), rlp::encode_bytes(text_bytes(lorem)),
        rlp::encode_bytes(Bytes(1024, 0)), empty_list,
        list({empty_list, list({empty_list}), list({empty_list, list({empty_list})})}),
        list({rlp::encode_bytes(text_bytes(lorem)), rlp::encode_uint(1024)})}) {
    auto item = rlp::decode(encoded);
    ASSERT_TRUE(item) << to_hex(encoded);
    // Comparing re-encoded bytes checks structure and content in one step. It works because
    // canonical RLP has a single form for a given item, so a lost or misread part changes the hex.
    EXPECT_EQ(to_hex(reencode(*item)), to_hex(encoded));
  }
  // The largest 128-bit integer fills 16 bytes, the widest payload decode_uint has to take.
  auto number = rlp::decode(rlp::encode_uint(kU128Max));
  ASSERT_TRUE(number);
  EXPECT_EQ(rlp::decode_uint(*number), kU128Max);
}

TEST(Rlp, TruncatedTrailingNonCanonicalAndTooDeepFormsAreRefused) {
  // Several inputs are readable but not canonical, and accepting them would give one value two
  // encodings. The byte 00 must stand alone instead of as 8100, and 55 bytes must use the header
  // b7 instead of b837. In c3836461 the list is complete, but the string inside claims three bytes
  // and has two. The header bbffffffff claims 4294967295 bytes with none behind it, so the length
  // has to be checked against the input before it is used.
  const struct {
    const char* why;
    std::string hex;
  } cases[] = {
      {"nothing", ""},
      {"truncated string", "83646f"},
      {"a byte after the item", "83646f6700"},
      {"truncated list", "c3836461"},
      {"a single low byte with a header", "8100"},
      {"long form for 55 bytes", "b837" + std::string(110, 'a')},
      {"length with a leading zero", "b90038" + std::string(112, 'a')},
      {"length wider than four bytes", "bd0100000000"},
      {"length past the end", "bbffffffff"},
      {"nested five deep", "c4c3c2c1c0"},
  };
  for (const auto& c : cases) {
    auto item = rlp::decode(hex_bytes(c.hex));
    // Stop here on an unexpected success, because the next line reads the error.
    ASSERT_FALSE(item) << c.why;
    EXPECT_EQ(item.error().message(), "malformed RLP") << c.why;
  }
  // These are well-formed RLP, so decode accepts them and the refusal has to come from
  // decode_uint. The first has a leading zero, the second is 17 bytes long and equals 2^128, one
  // above the largest u128, and the third is a list.
  for (const char* hex : {"820001",
                          "91"
                          "0100000000000000000000000000000000",
                          "c0"}) {
    auto item = rlp::decode(hex_bytes(hex));
    ASSERT_TRUE(item) << hex;
    EXPECT_FALSE(rlp::decode_uint(*item)) << hex;
  }
}

TEST(EvmGasLimit, PlainTransferKeepsItsGasEverythingElseGetsAMargin) {
  // The margin is a fifth: the estimate times 12, divided by 10, rounded down. For 21'001 that is
  // 252'012 / 10 = 25'201. The exemption needs both an estimate of exactly 21'000 and empty data,
  // so 20'999 without data still gets the margin.
  const struct {
    u128 estimate;
    bool data_empty;
    u128 expected;
  } cases[] = {
      {21'000, true, 21'000},
      {21'000, false, 25'200},  // a token call that happens to
                                // estimate 21000
      {21'001, true, 25'201},   // what a local Hardhat node estimates for a plain transfer
      {20'999, true, 25'198},   // rounded down
      {30'000, true, 36'000},
      {52'000, false, 62'400},
      {0, true, 0},
      {kU128Max, false, kU128Max / 10},  // the multiply saturates before the divide
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gas_limit_for(c.estimate, c.data_empty), c.expected)
        << u128_to_decimal(c.estimate) << (c.data_empty ? " without data" : " with data");
  }
}

TEST(EvmSaturating, ExactBelowTheTopClampedAbove) {
  // Powers of two put the overflow edge within easy reach: 2^64 times 2^64 is 2^128, one past the
  // top, and 2^127 plus 2^127 is the same value. Plain u128 arithmetic would wrap both to 0.
  const u128 two_64 = static_cast<u128>(1) << 64;
  const u128 two_127 = static_cast<u128>(1) << 127;
  struct Case {
    u128 a, b, expected;
  };
  const Case sums[] = {
      {2, 3, 5},
      {0, kU128Max, kU128Max},
      {two_127, two_127 - 1, kU128Max},  // exactly the top
      {two_127, two_127, kU128Max},      // one past it
      {kU128Max, kU128Max, kU128Max},
  };
  // The neighbours of the edge catch a check that is off by one. 2^64 * (2^64 - 1) is 2^128 - 2^64
  // and must stay exact, while (kU128Max / 3 + 1) * 3 passes the top by 3 and would wrap to 2.
  const Case products[] = {
      {2, 3, 6},
      {0, kU128Max, 0},
      {1, kU128Max, kU128Max},
      {two_64, two_64 - 1, kU128Max - two_64 + 1},
      {kU128Max / 3, 3, kU128Max},  // 3 divides 2^128 - 1: exactly the top
      {kU128Max / 3 + 1, 3, kU128Max},
      {two_64, two_64, kU128Max},
      {two_127, 2, kU128Max},
      {kU128Max, kU128Max, kU128Max},
  };
  // Both operand orders are tried because an overflow check can treat its two sides differently,
  // for instance by dividing by one of them, which makes zero a special case.
  for (const auto& c : sums) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.expected)
        << u128_to_decimal(c.a) << " + " << u128_to_decimal(c.b);
    EXPECT_EQ(saturating_add(c.b, c.a), c.expected)
        << u128_to_decimal(c.b) << " + " << u128_to_decimal(c.a);
  }
  for (const auto& c : products) {
    EXPECT_EQ(saturating_mul(c.a, c.b), c.expected)
        << u128_to_decimal(c.a) << " * " << u128_to_decimal(c.b);
    EXPECT_EQ(saturating_mul(c.b, c.a), c.expected)
        << u128_to_decimal(c.b) << " * " << u128_to_decimal(c.a);
  }
}

// gtest's ASSERT macros return from the function without a value, so they cannot be used in one
// that returns Bytes. A failure is recorded with EXPECT and the caller goes on with empty bytes,
// which the decoder refuses.
Bytes must_sign(const EvmTransfer& tx, const Secret<32>& key) {
  auto signed_tx = sign_transfer(tx, key);
  EXPECT_TRUE(signed_tx);
  return signed_tx ? *signed_tx : Bytes{};
}

// Sends 1 ether with a 1.5 gwei tip and a 21.5 gwei cap, and no data, so 21'000 gas is enough. The
// nonce is a parameter because changing it changes the digest, which is how the table below
// reaches signatures with a short r or s.
evm::EvmTransfer worked_example(u128 nonce = 0) {
  evm::EvmTransfer tx;
  tx.chain_id = 1;
  tx.nonce = nonce;
  tx.max_priority_fee_per_gas = 1'500'000'000;
  tx.max_fee_per_gas = 21'500'000'000;
  tx.gas_limit = 21'000;
  tx.to.fill(0x11);
  tx.value = 1'000'000'000'000'000'000;
  return tx;
}

// Here the account being paid sits inside the call data, while tx.to is the contract that gets
// called. The value stays zero, and the 1'500'000 token units appear as 16e360 at the end of the
// data. The 68 bytes are a 4-byte selector and two 32-byte words.
evm::EvmTransfer token_transfer() {
  evm::EvmTransfer tx;
  tx.chain_id = 8453;
  tx.max_priority_fee_per_gas = 1;
  tx.max_fee_per_gas = 2;
  tx.gas_limit = 62'400;
  tx.to = evm_address(kEip55Address1);
  tx.data = transfer_call_data(evm_address(kEip55Address2), 1'500'000);
  return tx;
}

// Picks values at encoding edges: nonce 128 is the smallest integer that needs a header, and the
// fee cap and value fill 16 bytes.
evm::EvmTransfer extremes() {
  evm::EvmTransfer tx;
  tx.chain_id = 137;
  tx.nonce = 128;
  tx.max_priority_fee_per_gas = 0;
  tx.max_fee_per_gas = kU128Max;
  tx.gas_limit = 25'201;
  // The address has 19 leading zero bytes that must survive. An address is a fixed-length string
  // in the transaction, so encoding it like an integer would strip them.
  tx.to[19] = 1;
  tx.value = kU128Max;
  return tx;
}

// Expected bytes from ethers 6 (Wallet.signTransaction with the example key,
// which signs with RFC 6979 nonces too), so every byte is independent of our
// encoder and signer.
struct Vector {
  const char* name;
  evm::EvmTransfer tx;
  // The type byte 02 followed by the RLP list of nine unsigned fields, in hex without a 0x prefix.
  const char* payload;
  // Keccak-256 of the payload, type byte included. This is what gets signed.
  const char* digest;
  // The same nine fields followed by y parity, r and s, under a new list header.
  const char* signed_tx;
  // Written with 0x, unlike the other hex fields, because transaction_hash returns text in that
  // form and is compared directly.
  const char* hash;
};

// In the first entry the payload list holds 48 bytes (f0). Signing adds one byte of parity and two
// 33-byte integers, making 115, hence f873. The last two entries have an r or s of 31 significant
// bytes: its header drops from a0 to 9f and the total to 114, hence f872. A signer that padded
// them to 32 bytes would fail there. Parity 0 shows as 80 and parity 1 as 01.
const Vector kVectors[] = {
    {"worked example (nonce 0: 0x80)", worked_example(),
     "02f001808459682f008505017ff700825208941111111111111111111111111111111111111111880de0b6b3a7640"
     "00080c0",
     "a542e7b2c3e8e52a015ee4924ef71964bba519492c2886b4a8a32c1aaf7d5834",
     "02f87301808459682f008505017ff700825208941111111111111111111111111111111111111111880de0b6b3a76"
     "4000080c001a0b1c9f692651b60c3ce893907a36d07480c190cb4e8b63a606b17b0f2cc3a1b43a0427e888f49a2a"
     "bbb5c185c1a19c8b16ad10deca3ec6b4ebd6d618dd76ccc24ad",
     "0xc2dea30a6ad817504f36f3700900a4815e991f496c0c8603ad6ad600e3cc9a46"},
    {"token transfer (value 0: 0x80, 68 bytes of data)", token_transfer(),
     "02f86682210580010282f3c0945aaeb6053f3e94c9b9a09f33669435e7ef1beaed80b844a9059cbb000000000000"
     "000000000000fb6916095ca1df60bb79ce92ce3ea74c37c5d35900000000000000000000000000000000000000000"
     "0"
     "000000000000000016e360c0",
     "da9f5156a9d90d4ba2a8cccea3702b4135b1bc806f14f10d70245558b88a18c6",
     "02f8a982210580010282f3c0945aaeb6053f3e94c9b9a09f33669435e7ef1beaed80b844a9059cbb000000000000"
     "000000000000fb6916095ca1df60bb79ce92ce3ea74c37c5d3590000000000000000000000000000000000000000"
     "00000000000000000016e360c080a0bf22ce7fbf86c82a0a597cecf001655d94dbd6ed88222a6542a96296d4b74c"
     "daa031b69002436a64f7a5a839d97026a644fa593f021a52af7d0e0de8f5d389d012",
     "0xcc82edc84634b379cdd16e70bac99044bd01d560cf88f4e0efbc0303bf4f72d4"},
    {"extremes (nonce 128, 128-bit caps and value)", extremes(),
     "02f841818981808090ffffffffffffffffffffffffffffffff8262719400000000000000000000000000000000000"
     "0"
     "000190ffffffffffffffffffffffffffffffff80c0",
     "033845e8388dca3c5de714cfcfe3fd71a4e1db641251f8f8a8b3caafd2516c05",
     "02f884818981808090ffffffffffffffffffffffffffffffff8262719400000000000000000000000000000000000"
     "0"
     "000190ffffffffffffffffffffffffffffffff80c080a0f2f2d1b0dfe9eb570d09e23bb319994a02803639a832ed"
     "d9b5d73ef4b8fcfd5fa07bc090c24279c34231f31a259c825f060d9af67b52cc8016ee948bf7f16ac36e",
     "0xbd2f36682cc4630c21af6ff97b9ab3979f8001b33823ceeb18fa1b35f3c3838b"},
    {"r with a leading zero byte (31-byte integer)", worked_example(27),
     "02f0011b8459682f008505017ff700825208941111111111111111111111111111111111111111880de0b6b3a7640"
     "00080c0",
     "b89264b09b0e7d74ad41498477f1b1b0bf0264718b788e47494ae6bf4b829e91",
     "02f872011b8459682f008505017ff700825208941111111111111111111111111111111111111111880de0b6b3a76"
     "4000080c0809f0a1af3a2053765f9ab5fabe3bb44ee458209f84004c48d5c3b86920553b7a9a044403075512f633"
     "6cc632cd6bcdfc20ffe5958ae661f3071addd900db9b6003d",
     "0xdd2b7cfd03d08c5c1b5e1455ed6070984588e3ccf6e30a38c6b83d5318552bca"},
    {"s with a leading zero byte (31-byte integer)", worked_example(30),
     "02f0011e8459682f008505017ff700825208941111111111111111111111111111111111111111880de0b6b3a7640"
     "00080c0",
     "1fd463b77186ed2ee2f8d58650f66b6d2b6d5ce34d9d7aa8c898be1382cf171a",
     "02f872011e8459682f008505017ff700825208941111111111111111111111111111111111111111880de0b6b3a76"
     "4000080c080a0fe3ba44507b7a8f19a23c60c949e2f27eb9a6902ee807f4e242bbd52cbf36f499f18a1086561d79"
     "effc9fdbd73490faf9f77937d27ca6d337554ef15563d75e5",
     "0x9aaa3a758d972bf7a7db232831f7115ff787108c37166589c989ee6b6a839917"},
};

TEST(EvmTransaction, PayloadDigestSignatureAndHashMatchTheReference) {
  const auto key = example_key();
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.name);
    // Payload, digest and signed bytes are checked in the order they are built, so the first
    // mismatch reported points to the stage that went wrong.
    EXPECT_EQ(to_hex(unsigned_payload(v.tx)), v.payload);
    EXPECT_EQ(to_hex(signing_digest(v.tx)), v.digest);
    auto first = sign_transfer(v.tx, key);
    // Signing again must give identical bytes. With a random signature nonce, the fixed vectors
    // could not be matched at all.
    auto second = sign_transfer(v.tx, key);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(to_hex(*first), v.signed_tx);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(transaction_hash(*first), v.hash);
  }
}

TEST(EvmTransaction, SignedBytesDecodeToTheTransferTheyWereSignedFrom) {
  const auto key = example_key();
  for (const auto& v : kVectors) {
    auto signed_tx = sign_transfer(v.tx, key);
    ASSERT_TRUE(signed_tx) << v.name;
    auto decoded = decode_signed_transfer(*signed_tx);
    ASSERT_TRUE(decoded) << v.name << ": " << decoded.error().message();
    EvmTransfer expected = v.tx;
    // The sender is not among the signed fields and can be found only by recovering it from the
    // signature. The decoder leaves it blank, so the expectation has to be blank too.
    expected.from = {};
    EXPECT_EQ(*decoded, expected) << v.name;
  }
  // A token transfer with call data, and values that fill every byte.
  EvmTransfer token = worked_example(kU128Max);
  token.data = transfer_call_data(evm_address(kEip55Address1), kU128Max);
  // The chain id is a 64-bit field while nonce and token amount go up to 128 bits, so this
  // transfer fills the width of each of the three.
  token.chain_id = UINT64_MAX;
  auto decoded = decode_signed_transfer(must_sign(token, key));
  ASSERT_TRUE(decoded) << decoded.error().message();
  token.from = {};
  EXPECT_EQ(*decoded, token);
}

TEST(EvmTransaction, BytesOfAnyOtherShapeAreNotATransfer) {
  const auto key = example_key();
  const Bytes good = must_sign(worked_example(), key);
  // The leading type byte is not part of the RLP, so decoding starts after it.
  auto fields = rlp::decode(std::span(good).subspan(1));
  ASSERT_TRUE(fields);
  // Rebuilds the good transaction with one field swapped for already encoded bytes. An index past
  // the last field appends instead, which is how index 12 makes a thirteenth field. Counting from
  // 0, the fields are chain id, nonce, priority fee, fee cap, gas limit, recipient, value, data,
  // access list, y parity, r and s.
  const auto with = [&](std::size_t index, Bytes encoded) {
    std::vector<Bytes> items;
    for (const auto& item : fields->items) items.push_back(reencode(item));
    if (index < items.size()) {
      items[index] = std::move(encoded);
    } else {
      items.push_back(std::move(encoded));
    }
    Bytes out = rlp::encode_list(items);
    // The type byte goes back on after the list is encoded, outside its header. The list length is
    // therefore correct, and the changed field is the sole reason to refuse the bytes.
    out.insert(out.begin(), 0x02);
    return out;
  };
  Bytes legacy_type = good;
  legacy_type[0] = 0x01;
  // Most of these are valid RLP and fail on the shape of a transfer. An empty recipient means
  // contract creation to Ethereum, and a 17-byte nonce does not fit in 128 bits.
  const struct {
    const char* why;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"another type", legacy_type},
      {"a thirteenth field", with(12, rlp::encode_uint(1))},
      {"an access list entry", with(8, list({list({rlp::encode_bytes(Bytes(20, 1))})}))},
      {"a 19-byte recipient", with(5, rlp::encode_bytes(Bytes(19, 1)))},
      {"contract creation", with(5, rlp::encode_bytes({}))},
      {"a nonce of 17 bytes", with(1, rlp::encode_bytes(Bytes(17, 1)))},
      {"y parity 2", with(9, rlp::encode_uint(2))},
      {"an empty r", with(10, rlp::encode_bytes({}))},
      {"a 33-byte s", with(11, rlp::encode_bytes(Bytes(33, 1)))},
      {"call data as a list", with(7, list({}))},
  };
  for (const auto& c : cases) {
    auto decoded = decode_signed_transfer(c.bytes);
    ASSERT_FALSE(decoded) << c.why;
    EXPECT_EQ(decoded.error().message(), "malformed signed transaction") << c.why;
  }
}

TEST(EvmTransaction, SigningWithAnInvalidKeyFails) {
  Secret<32> zero;
  // A secp256k1 private key must lie between 1 and n - 1, so zero and n are the nearest values
  // outside the range at either end.
  Secret<32> order;  // the group order n itself
  const auto n = hex_bytes("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = n[i];
  // Pointers let the loop visit both keys without copying a Secret.
  for (const Secret<32>* key : {&zero, &order}) {
    auto signed_tx = sign_transfer(worked_example(), *key);
    ASSERT_FALSE(signed_tx);
    EXPECT_EQ(signed_tx.error().message(), "invalid signing key");
  }
}

// Half the group order: Ethereum rejects any s above it.
constexpr const char* kHalfOrder =
    "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";

TEST(EvmSignature, LowSAndEitherParityAcrossManyDigests) {
  const auto key = example_key();
  // Both numbers are 32 big-endian bytes, so the array's byte-by-byte comparison below orders them
  // by value.
  std::array<std::uint8_t, 32> half_order{};
  ASSERT_TRUE(from_hex_exact(kHalfOrder, half_order));
  bool parity_seen[2] = {false, false};
  // The inputs are fixed and signing is deterministic, so whether both parities turn up in these
  // 64 digests does not vary between runs.
  for (std::uint8_t i = 0; i < 64; ++i) {
    const std::uint8_t seed[] = {i};
    const Digest digest = keys::keccak256(seed);
    auto signature = sign_digest(digest, key);
    ASSERT_TRUE(signature) << signature.error().message();
    // If (r, s) is a valid signature then so is (r, n - s) with the other parity. A signer that
    // lowers s must flip the recovery id along with it, which check_recovers then confirms.
    EXPECT_LE(signature->s, half_order) << int{i};
    // This has to stop the test, because the recovery id indexes a two-element array on the next
    // line.
    ASSERT_TRUE(signature->recovery_id == 0 || signature->recovery_id == 1) << int{i};
    parity_seen[signature->recovery_id] = true;
    EXPECT_TRUE(check_recovers(digest, *signature, key)) << int{i};
  }
  EXPECT_TRUE(parity_seen[0] && parity_seen[1]);
}

TEST(EvmSignature, SelfCheckRejectsASignatureThatRecoversAnotherKey) {
  const auto key = example_key();
  const Digest digest = signing_digest(worked_example());
  auto good = sign_digest(digest, key);
  ASSERT_TRUE(good);
  auto other_key = example_key();
  other_key[31] = 0x47;

  auto flipped_parity = *good;
  // XOR with 1 turns 0 into 1 and 1 into 0, so the copy is wrong whichever parity the good
  // signature has.
  flipped_parity.recovery_id ^= 1;
  auto changed_s = *good;
  changed_s.s[31] ^= 1;
  auto out_of_range = *good;
  out_of_range.recovery_id = 2;
  auto zero_r = *good;
  zero_r.r.fill(0);
  Digest other_digest = digest;
  other_digest[0] ^= 1;

  // The rows hold references, so the altered copies above are named variables that outlive the
  // table. Each row differs from the good combination in one part.
  const struct {
    const char* name;
    const RecoverableSignature& signature;
    const Digest& digest;
    const Secret<32>& key;
  } cases[] = {
      {"other parity", flipped_parity, digest, key}, {"changed s", changed_s, digest, key},
      {"recovery id 2", out_of_range, digest, key},  {"zero r", zero_r, digest, key},
      {"other digest", *good, other_digest, key},    {"other key", *good, digest, other_key},
  };
  for (const auto& c : cases) {
    auto checked = check_recovers(c.digest, c.signature, c.key);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message(), "signature self-check failed") << c.name;
  }
}

// ethers decodes what we sign: every field, the sender it recovers and the
// hash must agree with ours.
TEST(EvmTransaction, EthersReadsOurSignedTransactions) {
  if (!std::filesystem::exists(std::string(kPeersDir) + "/node_modules/ethers")) {
    GTEST_SKIP() << "ethers is not installed: run scripts/install-test-peers.sh";
  }
  auto seed = keys::phrase_to_seed(kAbandonPhrase);
  ASSERT_TRUE(seed);
  std::vector<Secret<32>> keys;
  // Two senders are used so that recovery is checked for more than the example key.
  keys.push_back(example_key());
  auto derived = keys::derive_evm_key(seed->span(), 3);
  ASSERT_TRUE(derived);
  keys.push_back(std::move(*derived));

  std::vector<evm::EvmTransfer> transfers;
  std::vector<Bytes> signed_txs;
  // One Node process handles the whole batch: each signed transaction becomes an argument, and the
  // script answers with one line of JSON per argument in the same order.
  std::vector<std::string> argv{"node", std::string(kPeersDir) + "/parse_evm_tx.mjs"};
  for (const auto& key : keys) {
    for (const auto& v : kVectors) {
      auto tx = v.tx;
      // The vectors carry no sender. It is filled in here to compare with the address ethers
      // recovers.
      tx.from = keys::evm_address_of(key);
      auto signed_tx = sign_transfer(tx, key);
      ASSERT_TRUE(signed_tx) << signed_tx.error().message();
      argv.push_back(data_param(*signed_tx));
      // The moves come last because signing needs tx and the argument is made from signed_tx. Both
      // vectors grow together, so index i means the same transaction in each.
      transfers.push_back(std::move(tx));
      signed_txs.push_back(std::move(*signed_tx));
    }
  }
  const auto parsed = test::run_program(argv);
  ASSERT_EQ(parsed.exit_status, 0) << parsed.out;

  std::istringstream lines(parsed.out);
  std::string line;
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << "no line for transaction " << i;
    const Json got = Json::parse(line);
    const auto& tx = transfers[i];
    SCOPED_TRACE(line);
    // The type is a JSON number, but the amounts are compared as decimal strings, since 128-bit
    // values do not fit exactly in a JavaScript number.
    EXPECT_EQ(got["type"], 2);
    EXPECT_EQ(got["from"], keys::checksum_address(tx.from));
    EXPECT_EQ(got["to"], keys::checksum_address(tx.to));
    EXPECT_EQ(got["chainId"], std::to_string(tx.chain_id));
    EXPECT_EQ(got["nonce"], u128_to_decimal(tx.nonce));
    EXPECT_EQ(got["maxPriorityFeePerGas"], u128_to_decimal(tx.max_priority_fee_per_gas));
    EXPECT_EQ(got["maxFeePerGas"], u128_to_decimal(tx.max_fee_per_gas));
    EXPECT_EQ(got["gasLimit"], u128_to_decimal(tx.gas_limit));
    EXPECT_EQ(got["value"], u128_to_decimal(tx.value));
    EXPECT_EQ(got["data"], data_param(tx.data));
    EXPECT_EQ(got["hash"], transaction_hash(signed_txs[i]));
  }
}

}  // namespace
}  // namespace tollvane::evm

/*
 * Checks the EVM read layer without a live node, in three stages. The request builders are
 * compared with the exact method and params they should produce, the reply decoders are fed
 * hand-written JSON, and the reads that join the two are run against an endpoint where the
 * transport fails. The stages share two fixed addresses and one network record, and the
 * table-driven tests name the failing case in their output or show its text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "evm/reads.hpp"
#include "evm/replies.hpp"
#include "evm/requests.hpp"
#include "support/transport_error.hpp"
#include "support/vectors.hpp"

namespace tollvane::evm {
namespace {

// Uses EXPECT because ASSERT macros cannot be used in a function that returns a value. After a
// failed parse it therefore carries on and returns a zeroed address. The constants below call it
// during static initialisation, before a test body runs.
keys::EvmAddress address_of(std::string_view text) {
  auto parsed = keys::parse_evm_address(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(keys::EvmAddress{});
}

// Mixed-case input: the params must still carry lower-case hex.
const keys::EvmAddress kToken = address_of(testing_support::kEip55Address1);
const keys::EvmAddress kOwner = address_of(testing_support::kEip55Address2);
// Spelled out instead of being derived from kToken, so a mistake in address encoding cannot change
// the expected text along with the actual one.
constexpr const char* kTokenHex = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
constexpr const char* kOwnerHex = "0xfb6916095ca1df60bb79ce92ce3ea74c37c5d359";

// The decoding tests need only the name and chain id, so they leave the URL empty; the transport
// test passes one.
Network base_network(std::string rpc_url = {}) {
  Network net;
  net.id = "base";
  net.name = "Base";
  net.chain_id = 8453;
  net.rpc_url = std::move(rpc_url);
  return net;
}

// Comparing the dumped params makes key order and spacing part of the check: "to" has to come
// before "data", which an alphabetically sorted object would reverse.
std::string text(const rpc::MethodCall& call) {
  return call.method + " " + call.params.dump();
}

// The block tags matter as much as the values. Balance, code and calls read "latest", while the
// nonce reads "pending" so that transactions still waiting are counted. Empty bytes become "0x",
// but a zero amount becomes "0x0".
TEST(EvmRequests, MethodAndParamsOfEachRead) {
  // The last byte shows that data keeps two digits per byte (00), whereas quantities drop leading
  // zeros.
  const std::uint8_t data[] = {0xde, 0xad, 0x00};
  // An ABI address argument fills a 32-byte word: 24 zeros plus the 40 address digits make 64. The
  // + 2 skips the "0x" prefix.
  const std::string owner_word = std::string(24, '0') + (kOwnerHex + 2);
  const struct {
    rpc::MethodCall call;
    std::string expected;
  } cases[] = {
      {requests::chain_id(), "eth_chainId []"},
      {requests::balance(kOwner), std::string("eth_getBalance [\"") + kOwnerHex + "\",\"latest\"]"},
      {requests::call(kToken, data),
       std::string("eth_call [{\"to\":\"") + kTokenHex + "\",\"data\":\"0xdead00\"},\"latest\"]"},
      {requests::call(kToken, {}),
       std::string("eth_call [{\"to\":\"") + kTokenHex + "\",\"data\":\"0x\"},\"latest\"]"},
      {requests::token_balance_of(kToken, kOwner), std::string("eth_call [{\"to\":\"") + kTokenHex +
                                                       "\",\"data\":\"0x70a08231" + owner_word +
                                                       "\"},\"latest\"]"},
      {requests::token_decimals(kToken),
       std::string("eth_call [{\"to\":\"") + kTokenHex + "\",\"data\":\"0x313ce567\"},\"latest\"]"},
      {requests::token_symbol(kToken),
       std::string("eth_call [{\"to\":\"") + kTokenHex + "\",\"data\":\"0x95d89b41\"},\"latest\"]"},
      {requests::code(kToken), std::string("eth_getCode [\"") + kTokenHex + "\",\"latest\"]"},
      {requests::nonce(kOwner),
       std::string("eth_getTransactionCount [\"") + kOwnerHex + "\",\"pending\"]"},
      {requests::estimate_gas(kOwner, kToken, 0, {}), std::string("eth_estimateGas [{\"from\":\"") +
                                                          kOwnerHex + "\",\"to\":\"" + kTokenHex +
                                                          "\",\"value\":\"0x0\",\"data\":\"0x\"}]"},
      {requests::estimate_gas(kOwner, kToken, 1'000'000'000'000'000'000, data),
       std::string("eth_estimateGas [{\"from\":\"") + kOwnerHex + "\",\"to\":\"" + kTokenHex +
           "\",\"value\":\"0xde0b6b3a7640000\",\"data\":\"0xdead00\"}]"},
      {requests::latest_block(), "eth_getBlockByNumber [\"latest\",false]"},
      {requests::max_priority_fee(), "eth_maxPriorityFeePerGas []"},
      {requests::gas_price(), "eth_gasPrice []"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.call), c.expected);
}

// Both oracle calls go to the predeploy; getL1Fee takes its bytes as an ABI
// "bytes" argument, zero-padded to whole words (none for a multiple of 32).
TEST(EvmRequests, GasPriceOracleCalls) {
  auto call_text = [](const std::string& data) {
    return R"(eth_call [{"to":"0x420000000000000000000000000000000000000f","data":"0x)" + data +
           R"("},"latest"])";
  };
  // Left-pads to one 64-digit word, so "12c" (300) gets 61 zeros in front. The input must not
  // exceed 64 digits, or the unsigned subtraction wraps.
  auto word = [](std::string_view low_hex) {
    return std::string(64 - low_hex.size(), '0') + std::string(low_hex);
  };
  auto repeat = [](std::string_view hex, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += hex;
    return out;
  };
  // The lengths sit on both sides of a word boundary: 3 bytes need 29 bytes of padding (58
  // digits), 32 need none, and 33 need 31 (62 digits).
  const std::vector<std::uint8_t> three{0x02, 0xf0, 0x01};
  const std::vector<std::uint8_t> thirty_two(32, 0xab);
  const std::vector<std::uint8_t> thirty_three(33, 0xcd);
  // The selector is followed by the offset of the dynamic argument, 0x20, counted from just after
  // the selector. The length word and the padded bytes come next; empty input stops after a zero
  // length.
  const std::string fee_head = "49948e0e" + word("20");
  const struct {
    rpc::MethodCall call;
    std::string expected;
  } cases[] = {
      {requests::l1_fee_upper_bound(0), call_text("f1c7a58b" + word("0"))},
      {requests::l1_fee_upper_bound(300), call_text("f1c7a58b" + word("12c"))},
      {requests::l1_fee({}), call_text(fee_head + word("0"))},
      {requests::l1_fee(three), call_text(fee_head + word("3") + "02f001" + std::string(58, '0'))},
      {requests::l1_fee(thirty_two), call_text(fee_head + word("20") + repeat("ab", 32))},
      {requests::l1_fee(thirty_three),
       call_text(fee_head + word("21") + repeat("cd", 33) + std::string(62, '0'))},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.call), c.expected);
}

TEST(EvmReplies, ChainIdMustMatchTheNetwork) {
  const Network base = base_network();
  // 0x2105 is 8453. The next value is 2^64 + 8453, which has the same low 64 bits.
  EXPECT_TRUE(check_reported_chain_id(base, "0x2105"));
  // Only the low 64 bits are compared.
  EXPECT_TRUE(check_reported_chain_id(base, "0x10000000000002105"));

  EXPECT_EQ(check_reported_chain_id(base, "0x1").error().message(),
            "RPC node reports chain id 1, expected 8453 for Base. Refusing to continue.");
  // With all 64 bits set, the id must be printed as unsigned, not as -1.
  EXPECT_EQ(check_reported_chain_id(base, "0xffffffffffffffff").error().message(),
            "RPC node reports chain id 18446744073709551615, expected 8453 for Base. Refusing to "
            "continue.");
  // A reply that is no quantity reports the decoding error, not a chain mismatch.
  EXPECT_EQ(check_reported_chain_id(base, nullptr).error().message(),
            "expected hex quantity, got null");
  EXPECT_EQ(check_reported_chain_id(base, "0x21g5").error().message(),
            "invalid digit found in string");
}

// A missing or null fee, or a reply that is no object, is a success without a value; a fee that is
// present but malformed is an error. Zero is a real fee, distinct from none.
TEST(EvmReplies, BaseFeeOnlyWhenTheBlockHasOne) {
  const struct {
    const char* block;
    std::optional<u128> fee;
    const char* error;
  } cases[] = {
      {R"({"number":"0x1","baseFeePerGas":"0x3b9aca00"})", 1'000'000'000, nullptr},
      {R"({"baseFeePerGas":"0x0"})", 0, nullptr},
      {R"({"number":"0x1"})", std::nullopt, nullptr},
      {R"({"baseFeePerGas":null})", std::nullopt, nullptr},
      {"null", std::nullopt, nullptr},
      {"[]", std::nullopt, nullptr},
      {R"("0x7")", std::nullopt, nullptr},
      {R"({"baseFeePerGas":"0xzz"})", std::nullopt, "invalid digit found in string"},
      {R"({"baseFeePerGas":7})", std::nullopt, "expected hex quantity, got 7"},
      {R"({"baseFeePerGas":{}})", std::nullopt, "expected hex quantity, got {}"},
  };
  for (const auto& c : cases) {
    auto r = decode_base_fee(Json::parse(c.block));
    if (c.error == nullptr) {
      // Stops the whole test, since the line below would otherwise dereference a failed result.
      ASSERT_TRUE(r) << c.block << ": " << r.error().message();
      EXPECT_EQ(*r, c.fee) << c.block;
    } else {
      ASSERT_FALSE(r) << c.block;
      EXPECT_EQ(r.error().message(), c.error) << c.block;
    }
  }
}

// What a transfer cost: gas at its effective price, plus the L1 fee that an
// OP-stack receipt names. A failed transfer pays too.
TEST(EvmReplies, ReceiptFeeCountsTheL1FeeWhereCharged) {
  // Left without its closing brace so that each case can either close it or append an l1Fee first.
  const std::string head = R"({"status":"0x1","blockNumber":"0x10","gasUsed":"0x5208",)"
                           R"("effectiveGasPrice":"0x3b9aca00")";  // 21000 × 1 gwei
  constexpr u128 kGas = u128{21'000} * 1'000'000'000;
  // The failed transfer costs 1 × 2 + 3 = 5. A sum beyond 128 bits is capped at kU128Max, but a
  // single l1Fee that does not fit is rejected. A null l1Fee is rejected too, unlike a null base
  // fee.
  const struct {
    std::string receipt;
    std::optional<Receipt> decoded;  // nullopt: "bad transaction receipt"
  } cases[] = {
      {head + "}", Receipt{.succeeded = true, .block = 16, .fee_paid = kGas}},
      {head + R"(,"l1Fee":"0x2540be400"})",
       Receipt{.succeeded = true, .block = 16, .fee_paid = kGas + 10'000'000'000}},
      {head + R"(,"l1Fee":"0x0"})", Receipt{.succeeded = true, .block = 16, .fee_paid = kGas}},
      {R"({"status":"0x0","blockNumber":"0x10","gasUsed":"0x1","effectiveGasPrice":"0x2",)"
       R"("l1Fee":"0x3"})",
       Receipt{.succeeded = false, .block = 16, .fee_paid = 5}},
      {R"({"status":"0x1","blockNumber":"0x1","gasUsed":"0x2",)"
       R"("effectiveGasPrice":"0xffffffffffffffffffffffffffffffff","l1Fee":"0x1"})",
       Receipt{.succeeded = true, .block = 1, .fee_paid = kU128Max}},
      {head + R"(,"l1Fee":"0xzz"})", std::nullopt},
      {head + R"(,"l1Fee":7})", std::nullopt},
      {head + R"(,"l1Fee":null})", std::nullopt},
      {head + R"(,"l1Fee":"0x100000000000000000000000000000000"})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = decode_receipt(Json::parse(c.receipt));
    if (c.decoded) {
      ASSERT_TRUE(r) << c.receipt << ": " << r.error().message();
      EXPECT_EQ(*r, c.decoded) << c.receipt;
    } else {
      ASSERT_FALSE(r) << c.receipt;
      EXPECT_EQ(r.error().message(), "bad transaction receipt") << c.receipt;
    }
  }
  // A null receipt means the transaction is not mined yet: a success holding nothing, not a bad
  // receipt.
  const auto pending = decode_receipt(nullptr);
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, std::nullopt);
}

// Nothing listens on port 1: every read must hand back the transport's own
// error for its request, with no context added.
TEST(EvmReads, PassTransportFailuresThroughUnchanged) {
  const Network net = base_network("http://127.0.0.1:1");
  const std::uint8_t data[] = {1};
  // Sends the same request directly and compares both errors with their timing removed, as that
  // differs between runs. An ASSERT in a lambda leaves only the lambda, so the remaining reads are
  // still checked.
  auto expect_same = [&](const rpc::MethodCall& call, const Error& error) {
    auto direct = rpc::send(net.rpc_url, call);
    ASSERT_FALSE(direct) << call.method;
    EXPECT_EQ(testing_support::without_timing(error),
              testing_support::without_timing(direct.error()))
        << call.method;
  };
  // The read runs while the arguments are evaluated, before the direct send. Its temporary result
  // lives until the end of the statement, so the error reference stays valid inside the lambda.
  expect_same(requests::chain_id(), check_chain_id(net).error());
  expect_same(requests::balance(kOwner), get_native_balance(net, kOwner).error());
  expect_same(requests::call(kToken, data), eth_call(net, kToken, data).error());
  expect_same(requests::token_balance_of(kToken, kOwner),
              token_balance_of(net, kToken, kOwner).error());
  expect_same(requests::token_decimals(kToken), token_decimals(net, kToken).error());
  expect_same(requests::token_symbol(kToken), token_symbol(net, kToken).error());
  // A failed request must surface as an error, not as "no code".
  expect_same(requests::code(kToken), has_code(net, kToken).error());
  expect_same(requests::nonce(kOwner), get_nonce(net, kOwner).error());
  expect_same(requests::estimate_gas(kOwner, kToken, 5, data),
              estimate_gas(net, kOwner, kToken, 5, data).error());
  // Likewise, an unreachable node must not look like a block without a base fee.
  expect_same(requests::latest_block(), latest_base_fee(net).error());
  expect_same(requests::max_priority_fee(), max_priority_fee(net).error());
  expect_same(requests::gas_price(), gas_price(net).error());
  // Neither oracle call answers: the error is that of the second, getL1Fee.
  expect_same(requests::l1_fee(data), l1_data_fee(net, data).error());
}

}  // namespace
}  // namespace tollvane::evm

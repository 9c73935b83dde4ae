/*
 * Checks the reading side of the Solana client in three layers: decoding replies, building
 * requests, and passing on transport errors. The decoder tests feed handwritten JSON straight to
 * the decode functions, so they need no node. They pin which malformed replies are errors, which
 * fall back to a default and which are skipped in silence. The request tests compare the method
 * and parameters as exact text. The last test runs the complete reads against a dead endpoint and
 * compares their errors with those of a direct send.
 */
#include <gtest/gtest.h>

#include <string>

#include "keys/base58.hpp"
#include "solana/reads.hpp"
#include "solana/requests.hpp"
#include "support/transport_error.hpp"

namespace tollvane::solana {
namespace {

// The owner serves both as the request argument and inside the sample token accounts; the mint is
// the default one of those accounts.
constexpr const char* kOwner = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
constexpr const char* kMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// A cluster by id, with the registry's facts (its genesis hash) where it holds one.
networks::Network network(std::string id, std::string name, std::string rpc_url = {}) {
  // The lookup has to come before id is moved from on the next line. An id the registry does not
  // hold starts from an empty Network, so it brings no genesis hash to compare with.
  networks::Network net = networks::find_network(id).value_or(networks::Network{});
  net.id = std::move(id);
  net.name = std::move(name);
  net.kind = networks::ChainKind::solana;
  net.rpc_url = std::move(rpc_url);
  return net;
}

// Only a JSON unsigned integer is accepted. 18446744073709551615 still fits, while one more is too
// large for the parser's integers, becomes a floating-point number and is refused just as 5.0 is.
// Zero is a real balance, not a missing one.
TEST(SolanaReplies, BalanceIsAnUnsignedIntegerOf64Bits) {
  const struct {
    const char* result;
    std::optional<std::uint64_t> lamports;  // nullopt: "bad getBalance response"
  } cases[] = {
      {R"({"context":{"slot":7},"value":0})", 0},
      {R"({"value":12345})", 12345},
      {R"({"value":18446744073709551615})", UINT64_MAX},
      {R"({"value":18446744073709551616})", std::nullopt},
      {R"({"value":-1})", std::nullopt},
      {R"({"value":5.0})", std::nullopt},
      {R"({"value":"5"})", std::nullopt},
      {R"({"value":null})", std::nullopt},
      {R"({"context":{}})", std::nullopt},
      {"null", std::nullopt},
      {"[5]", std::nullopt},
      {"5", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = decode_balance(Json::parse(c.result));
    if (c.lamports) {
      ASSERT_TRUE(r) << c.result;
      EXPECT_EQ(*r, *c.lamports) << c.result;
    } else {
      ASSERT_FALSE(r) << c.result;
      EXPECT_EQ(r.error().message(), "bad getBalance response") << c.result;
    }
  }
}

// The decoded size decides, not the text length. Each leading '1' stands for one zero byte, so 31,
// 32 and 33 of them give a short, a valid and an overlong value. "2g" is a single byte: 1 · 58 +
// 39 = 97.
TEST(SolanaReplies, BlockhashIs32BytesOfBase58) {
  // This takes 33 bytes although its 44 characters are a length that 32-byte values have too, so
  // counting characters would let it through.
  const std::string too_long_value = "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFH";  // 2^256
  const struct {
    Json result;
    const char* error;  // nullptr when it decodes
  } cases[] = {
      {{{"value", {{"blockhash", kMainnetGenesis}, {"lastValidBlockHeight", 9}}}}, nullptr},
      {{{"value", {{"blockhash", std::string(32, '1')}}}}, nullptr},
      {{{"value", {{"blockhash", "2g"}}}}, "bad blockhash"},
      {{{"value", {{"blockhash", ""}}}}, "bad blockhash"},
      {{{"value", {{"blockhash", std::string(31, '1')}}}}, "bad blockhash"},
      {{{"value", {{"blockhash", std::string(33, '1')}}}}, "blockhash too long"},
      {{{"value", {{"blockhash", too_long_value}}}}, "blockhash too long"},
      {{{"value", {{"blockhash", "0OIl"}}}}, "invalid base58 character"},
      {{{"value", {{"blockhash", std::string(kMainnetGenesis) + " "}}}},
       "invalid base58 character"},
      {{{"value", {{"blockhash", 5}}}}, "no blockhash"},
      {{{"value", {{"hash", kMainnetGenesis}}}}, "no blockhash"},
      {{{"value", Json::array({kMainnetGenesis})}}, "no blockhash"},
      {{{"value", nullptr}}, "no blockhash"},
      {Json(nullptr), "no blockhash"},
      {Json(kMainnetGenesis), "no blockhash"},
  };
  for (const auto& c : cases) {
    auto r = decode_blockhash(c.result);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.result.dump() << ": " << r.error().message();
      // Encoding the bytes again must give the very text received, which also shows that leading
      // zero bytes were kept.
      EXPECT_EQ(keys::to_base58(*r), c.result["value"]["blockhash"].get<std::string>());
    } else {
      ASSERT_FALSE(r) << c.result.dump();
      EXPECT_EQ(r.error().message(), c.error) << c.result.dump();
    }
  }
}

// decode_fee has no error to return: whatever is not an unsigned 64-bit integer becomes 5000, and
// the caller cannot tell that from a node that answered 5000. A reported 0 is kept as it is.
TEST(SolanaReplies, FeeFallsBackWithoutAnUnsignedValue) {
  const struct {
    const char* result;
    std::uint64_t fee;
  } cases[] = {
      {R"({"context":{"slot":1},"value":10000})", 10000},
      {R"({"value":0})", 0},
      {R"({"value":18446744073709551615})", UINT64_MAX},
      {R"({"value":null})", 5000},
      {R"({})", 5000},
      {"null", 5000},
      {"[]", 5000},
      {R"({"value":-1})", 5000},
      {R"({"value":1.5})", 5000},
      {R"({"value":"7000"})", 5000},
      {R"({"value":18446744073709551616})", 5000},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_fee(Json::parse(c.result)), c.fee) << c.result;
}

// One getTokenAccountsByOwner entry in the jsonParsed shape.
Json token_account(Json amount, Json mint = kMint, Json decimals = 6) {
  // A braced list of pairs that begin with strings turns into a JSON object, which gives the
  // nesting down to tokenAmount. The parameters are Json and not strings or integers, so that
  // tests can put values of the wrong type in these places.
  return {
      {"pubkey", "8x2Pn3nYpBAnLJ4PHoQrAwCSUUYVbPzbeWwzWbvLdTpg"},
      {"account",
       {{"data",
         {{"parsed",
           {{"info",
             {{"isNative", false},
              {"mint", std::move(mint)},
              {"owner", kOwner},
              {"tokenAmount", {{"amount", std::move(amount)}, {"decimals", std::move(decimals)}}}}},
            {"type", "account"}}},
          {"program", "spl-token"}}},
        {"lamports", 2039280}}}};
}

// Takes any Json, not just an array, so that tests can also build replies whose value has the
// wrong shape.
Json reply(Json accounts) {
  return {{"context", {{"slot", 1}}}, {"value", std::move(accounts)}};
}

// decode_holdings appends to the vector it is given; starting from an empty one here keeps the
// cases independent of each other.
std::vector<TokenHolding> holdings_of(const Json& result) {
  std::vector<TokenHolding> out;
  decode_holdings(result, out);
  return out;
}

// The amount must be a string of digits with at most one leading plus. Leading zeros are fine,
// spaces and fractions are not, and the JSON number 5 is refused although "5" is taken. Zero
// parses but is dropped, as an empty account is no holding.
TEST(SolanaReplies, HoldingsKeepOnlyPositiveDecimalAmounts) {
  // The largest amount that fits, 2^128 − 1. The row with 2^128 is one above it, and 1 followed by
  // 39 zeros has one digit more than either.
  const std::string max = u128_to_decimal(kU128Max);
  const struct {
    Json amount;
    std::optional<u128> kept;
  } cases[] = {
      {"1500000", 1'500'000},
      {"+5", 5},
      {"0005", 5},
      {max, kU128Max},
      {"0", std::nullopt},
      {"+0", std::nullopt},
      {"340282366920938463463374607431768211456", std::nullopt},  // 2^128
      {"1" + std::string(39, '0'), std::nullopt},
      {"++5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5.0", std::nullopt},
      {"0x5", std::nullopt},
      {5, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // A refused amount shows up as an empty list, since decode_holdings reports no error for it.
    const auto holdings = holdings_of(reply(Json::array({token_account(c.amount)})));
    if (c.kept) {
      ASSERT_EQ(holdings.size(), 1u) << c.amount.dump();
      EXPECT_EQ(holdings[0], (TokenHolding{*c.kept, kMint, 6})) << c.amount.dump();
    } else {
      EXPECT_TRUE(holdings.empty()) << c.amount.dump();
    }
  }
}

// A bad mint or bad decimals do not cost the holding, only the field. An unsigned decimals value
// keeps its low 8 bits: 300 becomes 300 − 256 = 44, and the largest 64-bit value becomes 255.
// Negative, fractional, string and null decimals give 0, and a mint that is not a string gives an
// empty one.
TEST(SolanaReplies, HoldingsMintAndDecimalsDefaults) {
  const struct {
    Json mint;
    Json decimals;
    std::string expected_mint;
    std::uint8_t expected_decimals;
  } cases[] = {
      {kMint, 9, kMint, 9},
      {kMint, 300, kMint, 44},
      {kMint, 18446744073709551615u, kMint, 255},
      {kMint, -1, kMint, 0},
      {kMint, 6.0, kMint, 0},
      {kMint, "6", kMint, 0},
      {kMint, nullptr, kMint, 0},
      {5, 6, "", 6},
      {nullptr, 6, "", 6},
      {Json::array({kMint}), 6, "", 6},
  };
  for (const auto& c : cases) {
    const auto holdings = holdings_of(reply(Json::array({token_account("7", c.mint, c.decimals)})));
    ASSERT_EQ(holdings.size(), 1u) << c.mint.dump() << " " << c.decimals.dump();
    EXPECT_EQ(holdings[0], (TokenHolding{7, c.expected_mint, c.expected_decimals}))
        << c.mint.dump() << " " << c.decimals.dump();
  }

  // Without a mint key at all, and without decimals at all.
  Json bare = token_account("7");
  // Erasing the key differs from setting it to null, which the table above covers: here the lookup
  // itself finds nothing. Both have to end in the same defaults.
  bare["account"]["data"]["parsed"]["info"].erase("mint");
  bare["account"]["data"]["parsed"]["info"]["tokenAmount"].erase("decimals");
  EXPECT_EQ(holdings_of(reply(Json::array({bare}))), (std::vector<TokenHolding>{{7, "", 0}}));
}

// An entry that cannot be read is passed over, so one odd account does not make the whole reply
// fail.
TEST(SolanaReplies, HoldingsSkipEntriesOfOtherShapes) {
  Json no_info = token_account("7");
  no_info["account"]["data"]["parsed"].erase("info");
  Json base64_data = token_account("7");
  base64_data["account"]["data"] = Json::array({"AAAA", "base64"});
  Json amount_not_in_object = token_account("7");
  amount_not_in_object["account"]["data"]["parsed"]["info"]["tokenAmount"] = "7";

  // The first reply is well formed outside and holds eight unreadable entries. The others break
  // the outer shape: the value must be an array inside an object, so a good entry placed under a
  // key, standing alone as the value, or in an array without the wrapper is not picked up.
  const Json results[] = {
      reply(Json::array({no_info, base64_data, amount_not_in_object, nullptr, 7, "x",
                         Json::object(), Json::array()})),
      reply(nullptr),
      reply(Json::object({{"0", token_account("7")}})),
      reply(token_account("7")),
      Json::array({token_account("7")}),
      Json(nullptr),
  };
  for (const auto& result : results) EXPECT_TRUE(holdings_of(result).empty()) << result.dump();
}

// The second call must leave the results of the first in place, so that several replies can be
// gathered in one vector. The zero amount leaves no gap, and the two holdings of the same mint
// stay separate rows of 1 and 3 instead of one row of 4.
TEST(SolanaReplies, HoldingsAppendInOrderWithoutMerging) {
  std::vector<TokenHolding> out;
  decode_holdings(
      reply(Json::array({token_account("1"), token_account("0"), token_account("2", "MintB", 9)})),
      out);
  decode_holdings(reply(Json::array({token_account("3")})), out);
  const std::vector<TokenHolding> expected = {
      {1, kMint, 6},
      {2, "MintB", 9},
      {3, kMint, 6},
  };
  EXPECT_EQ(out, expected);
}

// Only presence counts: 0, false and an empty array are values and mean that the account exists. A
// missing value key, or a reply that is no object, reads the same as null.
TEST(SolanaReplies, AccountExistsUnlessTheValueIsNull) {
  const struct {
    const char* result;
    bool exists;
  } cases[] = {
      {R"({"context":{"slot":1},"value":{"data":["","base64"],"lamports":1}})", true},
      {R"({"value":0})", true},
      {R"({"value":false})", true},
      {R"({"value":[]})", true},
      {R"({"value":null})", false},
      {R"({"context":{"slot":1}})", false},
      {"null", false},
      {"[]", false},
      {R"("value")", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_account_exists(Json::parse(c.result)), c.exists) << c.result;
  }
}

// The local cluster accepts the mainnet hash and even null: where no hash is known for a network,
// nothing is compared. For the other two, the hash must be a string equal to the registry's,
// without trimming.
TEST(SolanaReplies, GenesisHashMustMatchTheCluster) {
  const auto mainnet = network("solana", "Solana");
  const auto devnet = network("solana-devnet", "Solana Devnet");
  const auto local = network("solana-local", "Local");

  EXPECT_TRUE(check_genesis_hash(mainnet, kMainnetGenesis));
  EXPECT_TRUE(check_genesis_hash(devnet, kDevnetGenesis));
  EXPECT_TRUE(check_genesis_hash(local, kMainnetGenesis));
  EXPECT_TRUE(check_genesis_hash(local, nullptr));

  // The text carries the network's display name, not its id. A reply of the wrong type gets the
  // same refusal as the hash of another cluster, so an unreadable answer cannot pass as a match.
  const std::string mainnet_refusal =
      "RPC node is on a different Solana cluster than Solana. Refusing to continue.";
  for (const Json& result : {Json(kDevnetGenesis), Json(std::string(kMainnetGenesis) + " "),
                             Json(nullptr), Json(Json::array({kMainnetGenesis})), Json(5)}) {
    auto r = check_genesis_hash(mainnet, result);
    ASSERT_FALSE(r) << result.dump();
    EXPECT_EQ(r.error().message(), mainnet_refusal);
  }
  EXPECT_EQ(check_genesis_hash(devnet, kMainnetGenesis).error().message(),
            "RPC node is on a different Solana cluster than Solana Devnet. Refusing to continue.");
}

// Joins the method and the compact JSON of its parameters, so that one string comparison covers
// the name, the order of parameters and every option.
std::string text(const rpc::MethodCall& call) {
  return call.method + " " + call.params.dump();
}

// The encodings match the decoders: token accounts are asked for as jsonParsed because
// decode_holdings reads the parsed info, while account_info can use base64, as
// decode_account_exists only looks for a value.
TEST(SolanaRequests, MethodAndParamsOfEachRead) {
  const std::uint8_t one[] = {1};
  // These bytes tell standard base64 from the URL-safe kind. Their bits split into 62, 63 and 60,
  // which is "+/8" and one "=" of padding; the URL-safe alphabet would give "-_8".
  const std::uint8_t alphabet[] = {0xfb, 0xff};
  const struct {
    rpc::MethodCall call;
    std::string expected;
  } cases[] = {
      {requests::genesis_hash(), "getGenesisHash []"},
      {requests::balance(kOwner),
       std::string("getBalance [\"") + kOwner + "\",{\"commitment\":\"confirmed\"}]"},
      // Sent as given, even when it is no address.
      {requests::balance(" not base58 "),
       "getBalance [\" not base58 \",{\"commitment\":\"confirmed\"}]"},
      {requests::latest_blockhash(), "getLatestBlockhash [{\"commitment\":\"confirmed\"}]"},
      {requests::fee_for_message(one),
       "getFeeForMessage [\"AQ==\",{\"commitment\":\"confirmed\"}]"},
      {requests::fee_for_message(alphabet),
       "getFeeForMessage [\"+/8=\",{\"commitment\":\"confirmed\"}]"},
      {requests::fee_for_message({}), "getFeeForMessage [\"\",{\"commitment\":\"confirmed\"}]"},
      {requests::token_accounts(kOwner, kTokenProgram),
       std::string("getTokenAccountsByOwner [\"") + kOwner +
           "\",{\"programId\":\"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA\"},"
           "{\"commitment\":\"confirmed\",\"encoding\":\"jsonParsed\"}]"},
      {requests::token_accounts(kOwner, kToken2022Program),
       std::string("getTokenAccountsByOwner [\"") + kOwner +
           "\",{\"programId\":\"TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb\"},"
           "{\"commitment\":\"confirmed\",\"encoding\":\"jsonParsed\"}]"},
      {requests::account_info(kOwner),
       std::string("getAccountInfo [\"") + kOwner +
           "\",{\"commitment\":\"confirmed\",\"encoding\":\"base64\"}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.call), c.expected);
}

// Nothing listens on port 1: every read must hand back the transport's own
// error for its (first) request, with no context added.
TEST(SolanaReads, PassTransportFailuresThroughUnchanged) {
  const std::string url = "http://127.0.0.1:1";
  const std::uint8_t message[] = {1, 2, 3};
  // Sends the same call directly and takes its failure as the expected one, so the test does not
  // depend on the platform's wording. Timing is stripped from both errors because two attempts
  // rarely take equally long. A failed ASSERT leaves only this lambda, and the reads after it are
  // still checked.
  auto expect_same = [&](const rpc::MethodCall& call, const Error& error) {
    auto direct = rpc::send(url, call);
    ASSERT_FALSE(direct) << call.method;
    EXPECT_EQ(testing_support::without_timing(error),
              testing_support::without_timing(direct.error()))
        << call.method;
  };
  expect_same(requests::genesis_hash(), check_cluster(network("solana", "Solana", url)).error());
  // The request goes out even for a cluster with no hash to compare, so an unreachable node is
  // noticed there too.
  expect_same(requests::genesis_hash(),
              check_cluster(network("solana-local", "Local", url)).error());
  expect_same(requests::balance(kOwner), get_balance(url, kOwner).error());
  expect_same(requests::latest_blockhash(), latest_blockhash(url).error());
  // The default of 5000 covers odd replies only; without any reply, the fee read fails like the
  // others.
  expect_same(requests::fee_for_message(message), fee_for_message(url, message).error());
  // The first request is the one for kTokenProgram, and its failure is what the caller gets, not
  // an empty list that would look like an owner without tokens.
  expect_same(requests::token_accounts(kOwner, kTokenProgram), token_holdings(url, kOwner).error());
  expect_same(requests::account_info(kOwner), account_exists(url, kOwner).error());
}

}  // namespace
}  // namespace tollvane::solana

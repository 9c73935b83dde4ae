// The bytes of every reply: key order, nulls and number forms are what the
// page and scripts read.
#include "replies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vectors.hpp"

namespace tollvane::app {
namespace {

using testing_support::kAbandonEvm0;
using testing_support::kAbandonSol0;

// A default-made WalletStatus must still give every member: the unset mount becomes null and the
// account list an empty array, so a reader of the reply need not test for missing keys.
TEST(Replies, Status) {
  EXPECT_EQ(status_reply(wallet::WalletStatus{}).dump(),
            R"({"has_vault":false,"unlocked":false,"usb_present":false,"usb_mount":null,)"
            R"("accounts":[],"addresses_verified":false})");
  // The account is given by position: index, name, EVM address, Solana address, which come out as
  // "index", "name", "evm" and "sol".
  const wallet::WalletStatus created{.has_vault = true,
                                     .unlocked = false,
                                     .usb_present = true,
                                     .usb_mount = "/media/u/STICK",
                                     .accounts = {{0, "Account 1", kAbandonEvm0, kAbandonSol0}},
                                     .addresses_verified = true};
  // The std::string at the front gives + something to append to. The whole text is compared, so a
  // renamed, reordered or added member fails here.
  EXPECT_EQ(status_reply(created).dump(),
            std::string(R"({"has_vault":true,"unlocked":false,"usb_present":true,)"
                        R"("usb_mount":"/media/u/STICK","accounts":[{"index":0,)"
                        R"("name":"Account 1","evm":")") +
                kAbandonEvm0 + R"(","sol":")" + kAbandonSol0 + R"("}],"addresses_verified":true})");
}

// Runs on the real network table, not on made-up entries, so a change to the table's ends or its
// length shows up here as well.
TEST(Replies, NetworksCarryNoEndpoints) {
  const Json list = networks_reply(networks::all_networks());
  // An ASSERT, since front() and back() below need a list that is not empty. A network added to
  // the table or taken from it means changing this count.
  ASSERT_EQ(list.size(), 11u);
  // The first entry is compared as whole text, which settles the member order for an entry; the
  // last one is only probed for the values that differ in kind.
  EXPECT_EQ(list.front().dump(),
            R"({"id":"ethereum","name":"Ethereum","kind":"evm","chain_id":1,"symbol":"ETH",)"
            R"("decimals":18,"explorer":"https://etherscan.io","testnet":false})");
  // The last entry is a Solana test network. Its chain_id goes out as the number 0, not as null
  // and not left out, so the member has one type for both kinds.
  EXPECT_EQ(list.back()["kind"], "solana");
  EXPECT_EQ(list.back()["chain_id"], 0);
  EXPECT_EQ(list.back()["testnet"], true);
  // The text comparison above covers the first entry alone, so the two members that must stay out
  // are looked for in each entry.
  for (const auto& n : list) {
    EXPECT_FALSE(n.contains("rpc_url"));
    EXPECT_FALSE(n.contains("explorer_query"));
  }
}

TEST(Replies, Volumes) {
  // The first volume leaves test_folder unset and must come out as false; the second sets it and
  // has no wallets, which must give [] and not null. The reply keeps the order of the input.
  const stick::Volume volumes[] = {
      {.name = "STICK", .mount = "/media/u/STICK", .removable = true, .wallets = {"a1"}},
      {.name = "TEST-MOUNT",
       .mount = "/tmp/t",
       .removable = true,
       .wallets = {},
       .test_folder = true},
  };
  EXPECT_EQ(volumes_reply(volumes).dump(),
            R"([{"name":"STICK","mount":"/media/u/STICK","removable":true,"wallets":["a1"],)"
            R"("test_folder":false},)"
            R"({"name":"TEST-MOUNT","mount":"/tmp/t","removable":true,"wallets":[],)"
            R"("test_folder":true}])");
  // No volumes is an empty array, so a caller can loop over the reply without a null check.
  EXPECT_EQ(volumes_reply({}).dump(), "[]");
}

TEST(Replies, Balances) {
  // Two rows that differ in what is missing. The coin has no contract address, so "address" is
  // null; the token's query failed, so it keeps its place with amount "?" and the reason in
  // "error".
  const portfolio::Balances balances{
      .network = "ethereum",
      .address = kAbandonEvm0,
      .assets = {
          {.symbol = "ETH", .decimals = 18, .raw = 1'500'000'000'000'000'000, .amount = "1.5"},
          {.symbol = "USDC",
           .address = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48",
           .decimals = 6,
           .raw = 0,
           .amount = "?",
           .error = "execution reverted"},
      }};
  // The raw amount is a string: 1.5 with 18 decimals is 1500000000000000000, far above 2^53, where
  // a JavaScript number stops being exact. The failed row still has raw "0", so its error, not its
  // raw value, tells it from a true zero.
  EXPECT_EQ(balances_reply(balances).dump(),
            std::string(R"({"network":"ethereum","address":")") + kAbandonEvm0 +
                R"(","assets":[{"symbol":"ETH","address":null,"decimals":18,)"
                R"("raw":"1500000000000000000","amount":"1.5","error":null},)"
                R"({"symbol":"USDC","address":"0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48",)"
                R"("decimals":6,"raw":"0","amount":"?","error":"execution reverted"}]})");
}

// An error has two places: inside a row when one asset failed, and beside "assets" when the whole
// network did. The second network here has no rows at all, yet it stays in the list with its
// address and its error.
TEST(Replies, PortfolioKeepsEachNetworksRowsOrItsError) {
  const std::vector<portfolio::NetworkHoldings> holdings{
      {.network = "ethereum",
       .address = kAbandonEvm0,
       .assets = {{.symbol = "ETH", .decimals = 18, .raw = 5, .amount = "0.000000000000000005"}}},
      {.network = "solana", .address = "So1", .assets = {}, .error = "getBalance: HTTP 429"},
  };
  // A raw value of 5 with 18 decimals is 0.000000000000000005: the amount text is expected in
  // full, without an exponent. The first network shows that "error" is null, not absent, when all
  // went well.
  EXPECT_EQ(
      portfolio_reply(holdings).dump(),
      std::string(R"([{"network":"ethereum","address":")") + kAbandonEvm0 +
          R"(","assets":[{"symbol":"ETH","address":null,"decimals":18,)"
          R"("raw":"5","amount":"0.000000000000000005","error":null}],"error":null},)"
          R"({"network":"solana","address":"So1","assets":[],"error":"getBalance: HTTP 429"}])");
}

// Guards the conversion of the raw amount to text against a detour through a 64-bit integer or a
// double, either of which would lose digits.
TEST(Replies, RawAmountsKeepAll128Bits) {
  portfolio::Balances balances{.network = "base", .address = kAbandonEvm0};
  // ~u128{0} has all 128 bits set, which is 2^128 - 1, the 39-digit number expected below. The
  // amount text "big" is arbitrary, as only "raw" is looked at.
  balances.assets.push_back({.symbol = "X", .decimals = 0, .raw = ~u128{0}, .amount = "big"});
  EXPECT_EQ(balances_reply(balances)["assets"][0]["raw"],
            "340282366920938463463374607431768211455");
}

TEST(Replies, Token) {
  // The address is in lower case here and must come out as it went in; the reply does not change
  // its letter case. Decimals is a number, not a string.
  const portfolio::TokenEntry token{.network = "base",
                                    .address = "0x833589fcd6edb6e08f4c7c32d4f71b54bda02913",
                                    .symbol = "USDC",
                                    .decimals = 6};
  EXPECT_EQ(token_reply(token).dump(),
            R"({"network":"base","address":"0x833589fcd6edb6e08f4c7c32d4f71b54bda02913",)"
            R"("symbol":"USDC","decimals":6})");
}

TEST(Replies, Review) {
  // The id is 2^53 - 1 = 9007199254740991, the largest value up to which a JavaScript number holds
  // each integer exactly. It therefore has to appear in the reply as a plain number with all its
  // digits.
  wallet::PreparedReview prepared{
      .id = (std::uint64_t{1} << 53) - 1,
      .network = *networks::find_network("sepolia"),
      .text = {.from = kAbandonEvm0,
               .to = "0x000000000000000000000000000000000000dEaD",
               .asset = "ETH",
               .amount = "0.01",
               .fee = "up to 0.000042",
               .fee_symbol = "ETH",
               .warnings = {"Recipient is a BURN address. Funds sent there are lost forever."}}};
  // One piece uses the delimiter R"j( because "Sepolia (testnet)" is followed by a quote, and )"
  // would end an ordinary raw string there. With nothing set for them, asset_address and token are
  // null, while notes is an empty array.
  EXPECT_EQ(review_reply(prepared).dump(),
            std::string(R"({"id":9007199254740991,"review":{"network":"sepolia",)"
                        R"j("network_name":"Sepolia (testnet)","chain_id":11155111,"from":")j") +
                kAbandonEvm0 +
                R"(","to":"0x000000000000000000000000000000000000dEaD","asset":"ETH",)"
                R"("asset_address":null,"amount":"0.01","fee":"up to 0.000042",)"
                R"("fee_symbol":"ETH","warnings":["Recipient is a BURN address. Funds sent )"
                R"(there are lost forever."],"token":null,"notes":[]}})");
  // The same review again with only the contract address set: the member that was null above now
  // holds the text, with its mixed letter case kept.
  prepared.text.asset_address = "0x1c7D4B196Cb0C7B01d743Fbc6116a902379C7238";
  EXPECT_EQ(review_reply(prepared)["review"]["asset_address"],
            "0x1c7D4B196Cb0C7B01d743Fbc6116a902379C7238");

  // A Solana token: its program and decimals, and what else the transaction does.
  prepared.text.token =
      send::ReviewText::Token{.mint = "EPjF\u2026Dt1v", .program = "Token-2022", .decimals = 6};
  // Notes stand apart from warnings: the warning set at the top is still there, and these two
  // lines must appear under "notes" in the same order.
  prepared.text.notes = {"Creates the recipient's token account: 0.00207408 SOL",
                         "Recipient gets 9.9 EPjF\u2026Dt1v"};
  // Only the inner object is taken; the id sits beside "review", not in it.
  const Json review = review_reply(prepared)["review"];
  EXPECT_EQ(review["token"].dump(),
            "{\"mint\":\"EPjF\u2026Dt1v\",\"program\":\"Token-2022\",\"decimals\":6}");
  EXPECT_EQ(review["notes"], Json(prepared.text.notes));
}

TEST(Replies, Activity) {
  // Sets `raw` as well, which the expected text below does not have: the stored transaction is not
  // part of the reply. The transfer's `id` goes out under the name "hash".
  const activity::Transfer sent{.network = "base",
                                .account = 2,
                                .from = kAbandonEvm0,
                                .to = "0x000000000000000000000000000000000000dEaD",
                                .asset = "USDC",
                                .asset_address = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913",
                                .amount = "1.5",
                                .fee = "up to 0.0001",
                                .fee_symbol = "ETH",
                                .nonce = "7",
                                .id = "0xab",
                                .explorer_url = "https://basescan.org/tx/0xab",
                                .time = 1765700000,
                                .state = activity::State::confirmed,
                                .block = 123,
                                .fee_paid = "0.00002",
                                .final = true,
                                .raw = "0x02f8",
                                .replaces = "0xaa"};
  // {&sent, 1} passes a pointer and a length, so one transfer makes a list of one. Unset members
  // such as blockhash, error and replaced_by are written as null; nonce is text, while block and
  // time are numbers.
  EXPECT_EQ(activity_reply({&sent, 1}).dump(),
            std::string(R"([{"network":"base","account":2,"from":")") + kAbandonEvm0 +
                R"(","to":"0x000000000000000000000000000000000000dEaD","asset":"USDC",)"
                R"("asset_address":"0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913","amount":"1.5",)"
                R"("fee":"up to 0.0001","fee_symbol":"ETH","nonce":"7","blockhash":null,)"
                R"("hash":"0xab","explorer_url":"https://basescan.org/tx/0xab",)"
                R"("time":1765700000,"state":"confirmed","block":123,"fee_paid":"0.00002",)"
                R"("final":true,"error":null,"replaces":"0xaa","replaced_by":null}])");
  EXPECT_EQ(activity_reply({}).dump(), "[]");
}

TEST(Replies, Settings) {
  // Zero minutes must come out as the number 0, not as null or a missing member, and no tokens as
  // an empty array.
  EXPECT_EQ(settings_reply(0, {}).dump(), R"({"auto_lock_minutes":0,"tokens":[]})");
  const portfolio::TokenEntry tokens[] = {
      {"base", "0x00000000000000000000000000000000000000aa", "AA", 6},
      {"ethereum", "0x00000000000000000000000000000000000000bb", "BB", 18},
  };
  // 1440 minutes is a full day, 24 * 60. The tokens keep the order they are passed in.
  EXPECT_EQ(settings_reply(1440, tokens).dump(),
            R"({"auto_lock_minutes":1440,"tokens":[)"
            R"({"network":"base","address":"0x00000000000000000000000000000000000000aa",)"
            R"("symbol":"AA","decimals":6},)"
            R"({"network":"ethereum","address":"0x00000000000000000000000000000000000000bb",)"
            R"("symbol":"BB","decimals":18}]})");
}

TEST(Replies, SentPhraseAndNothing) {
  // What a send returns is just the hash and the link, so the page gets both from one reply.
  EXPECT_EQ(sent_reply({.hash = "0xab", .explorer_url = "https://etherscan.io/tx/0xab"}).dump(),
            R"({"hash":"0xab","explorer_url":"https://etherscan.io/tx/0xab"})");
  // The phrase is the whole reply, a bare JSON string with its quotes and no object around it. A
  // command with no result likewise answers with valid JSON, the literal null.
  EXPECT_EQ(phrase_reply(SecureString("abandon about")).dump(), R"("abandon about")");
  EXPECT_EQ(nothing_reply().dump(), "null");
}

}  // namespace
}  // namespace tollvane::app

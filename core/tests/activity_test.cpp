#include "activity/activity.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/data_dir.hpp"
#include "support/files.hpp"
#include "support/temp_wallet_env.hpp"

namespace tollvane::activity {
namespace {

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::WalletEnvTest;

Transfer transfer(std::string network, std::uint32_t account, std::string id, std::uint64_t time,
                  State state = State::pending) {
  return Transfer{.network = std::move(network),
                  .account = account,
                  .from = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94",
                  .to = "0x000000000000000000000000000000000000dEaD",
                  .asset = "ETH",
                  .amount = "0.5",
                  .fee = "up to 0.0001",
                  .fee_symbol = "ETH",
                  .nonce = "3",
                  .id = std::move(id),
                  .explorer_url = "https://etherscan.io/tx/x",
                  .time = time,
                  .state = state};
}

TEST(ActivityText, EveryFieldSurvivesTheFile) {
  Transfer sol = transfer("solana", 1, "5sig", 20, State::expired);
  sol.nonce.reset();
  sol.blockhash = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";
  Transfer token = transfer("base", 4294967295u, "0xab", 10, State::confirmed);
  token.asset_address = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";
  token.block = 18446744073709551615ull;
  token.fee_paid = "0.00002";
  token.final = true;
  token.raw = "0x02f86b";
  token.replaces = "0xaa";
  token.replaced_by = "0xbb";
  Transfer refused = transfer("bsc", 0, "0xcd", 30, State::refused);
  refused.error = "eth_sendRawTransaction: insufficient funds for gas * price + value";
  const std::vector<Transfer> all{sol, token, refused};
  auto back = parse_activity(serialize_activity(all));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, all);
}

TEST(ActivityText, ARecordThatDoesNotReadIsLeftOutTheRestKept) {
  const auto good = R"({"network":"base","account":0,"from":"a","to":"b","asset":"ETH",
    "asset_address":null,"amount":"1","fee":"f","fee_symbol":"ETH","nonce":"1","blockhash":null,
    "id":"0x1","explorer_url":"u","time":5,"state":"pending","block":null,"fee_paid":null})";
  const std::string bad_ones[] = {
      R"("not an object")",
      R"({"network":"base"})",
      std::string(good).replace(std::string(good).find(R"("pending")"), 9, R"("lost")"),
      std::string(good).replace(std::string(good).find(R"("time":5)"), 8, R"("time":-5)"),
      std::string(good).replace(std::string(good).find(R"("id":"0x1")"), 10, R"("id":"")"),
      std::string(good).replace(std::string(good).find(R"("block":null)"), 12, R"("block":"9")"),
  };
  for (const auto& bad : bad_ones) {
    auto read =
        parse_activity(std::string(R"({"version":1,"transfers":[)") + bad + "," + good + "]}");
    ASSERT_TRUE(read) << bad;
    ASSERT_EQ(read->size(), 1u) << bad;
    EXPECT_EQ(read->front().id, "0x1");
  }
  for (const char* not_a_record_list :
       {"", "[]", "{}", R"({"version":2,"transfers":[]})", R"({"version":1,"transfers":{}})"}) {
    EXPECT_FALSE(parse_activity(not_a_record_list)) << not_a_record_list;
  }
}

class ActivityFile : public WalletEnvTest {};

TEST_F(ActivityFile, AnAccountsTransfersOnANetworkNewestFirst) {
  auto none = account_activity("base", 0);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  for (const auto& t : {transfer("base", 0, "0x1", 100), transfer("base", 1, "0x2", 200),
                        transfer("bsc", 0, "0x3", 300), transfer("base", 0, "0x4", 300),
                        transfer("base", 0, "0x5", 300), transfer("base", 0, "0x6", 50)}) {
    ASSERT_TRUE(record(t));
  }
  auto listed = account_activity("base", 0);
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const auto& t : *listed) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"0x5", "0x4", "0x1", "0x6"}));
}

TEST_F(ActivityFile, StatesChangeAndRecordsGoByNetworkAndId) {
  ASSERT_TRUE(record(transfer("base", 0, "0x1", 1, State::unknown)));
  ASSERT_TRUE(record(transfer("optimism", 0, "0x1", 1, State::unknown)));
  ASSERT_TRUE(set_state("base", "0x1", State::pending));
  ASSERT_TRUE(set_state("base", "0xnone", State::failed));  // nothing to change
  auto all = load_activity();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].state, State::pending);
  EXPECT_EQ((*all)[1].state, State::unknown);

  // Recording the same transfer again replaces it instead of listing it twice.
  ASSERT_TRUE(record(transfer("base", 0, "0x1", 2, State::confirmed)));
  ASSERT_TRUE(forget("optimism", "0x1"));
  all = load_activity();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().state, State::confirmed);
  EXPECT_EQ(all->front().time, 2u);
}

TEST_F(ActivityFile, AnUnreadableFileIsKeptAsideAndRecordingGoesOn) {
  fs::create_directories(storage::data_dir());
  ASSERT_TRUE(storage::write_atomic(activity_path(), "{ torn"));
  EXPECT_FALSE(load_activity());
  ASSERT_TRUE(record(transfer("base", 0, "0x1", 1)));
  auto all = load_activity();
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->size(), 1u);
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(storage::data_dir())) {
    if (entry.path().filename().native().starts_with("activity.unreadable-")) {
      EXPECT_EQ(slurp(entry.path()), "{ torn");
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace tollvane::activity

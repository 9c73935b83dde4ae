/*
 * Checks the transfer history on two levels. The ActivityText tests turn records into text and
 * back in memory, and the ActivityFile tests run record, set_state, forget and the loading
 * functions on a file in the data directory. Most of them start from a record built by transfer.
 * The later ones write a torn, newer or cut file first and then record over it, to show that a
 * rewrite loses neither readable records nor the original text.
 */
#include "activity/activity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/json.hpp"
#include "storage/data_dir.hpp"
#include "support/files.hpp"
#include "support/temp_wallet_env.hpp"

namespace tollvane::activity {
namespace {

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::WalletEnvTest;

// Only the arguments vary between records; the other fields are fixed, so two records differ just
// where a test makes them differ.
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
  // The account is the largest 32-bit value and the block below the largest 64-bit one, which
  // would come back changed if it passed through a double.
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
  // The three records together set every optional field at least once, so a field missing from
  // either the writer or the reader makes the comparison fail.
  auto back = parse_activity(serialize_activity(all));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, all);
}

TEST(ActivityText, ARecordThatDoesNotReadIsLeftOutTheRestKept) {
  const auto good = R"({"network":"base","account":0,"from":"a","to":"b","asset":"ETH",
    "asset_address":null,"amount":"1","fee":"f","fee_symbol":"ETH","nonce":"1","blockhash":null,
    "id":"0x1","explorer_url":"u","time":5,"state":"pending","block":null,"fee_paid":null})";
  // Each entry spoils one thing: the type, missing members, an unknown state, a negative time, an
  // empty id, a block given as text. The numbers passed to replace are the lengths of the text
  // taken out, for example 9 for "pending" with its quotes.
  const std::string bad_ones[] = {
      R"("not an object")",
      R"({"network":"base"})",
      std::string(good).replace(std::string(good).find(R"("pending")"), 9, R"("lost")"),
      std::string(good).replace(std::string(good).find(R"("time":5)"), 8, R"("time":-5)"),
      std::string(good).replace(std::string(good).find(R"("id":"0x1")"), 10, R"("id":"")"),
      std::string(good).replace(std::string(good).find(R"("block":null)"), 12, R"("block":"9")"),
  };
  for (const auto& bad : bad_ones) {
    // The bad record stands before the good one, so the reader has to carry on past it rather than
    // stop there.
    auto read =
        parse_activity(std::string(R"({"version":1,"transfers":[)") + bad + "," + good + "]}");
    ASSERT_TRUE(read) << bad;
    ASSERT_EQ(read->size(), 1u) << bad;
    EXPECT_EQ(read->front().id, "0x1");
  }
  // When the document itself is wrong, by its syntax, top-level type, version or list, the whole
  // read fails instead of giving an empty list.
  for (const char* not_a_record_list :
       {"", "[]", "{}", R"({"version":2,"transfers":[]})", R"({"version":1,"transfers":{}})"}) {
    EXPECT_FALSE(parse_activity(not_a_record_list)) << not_a_record_list;
  }
}

class ActivityFile : public WalletEnvTest {};

TEST_F(ActivityFile, AnAccountsTransfersOnANetworkNewestFirst) {
  // Before anything is recorded, the result is an empty list and not an error.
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
  // 0x2 belongs to another account and 0x3 to another network. 0x4 and 0x5 share time 300, and the
  // one recorded later comes first; 0x1 at 100 and 0x6 at 50 follow.
  EXPECT_EQ(ids, (std::vector<std::string>{"0x5", "0x4", "0x1", "0x6"}));
}

TEST_F(ActivityFile, StatesChangeAndRecordsGoByNetworkAndId) {
  // Both records carry the id 0x1, so a change that looked at the id alone would touch the
  // optimism one as well.
  ASSERT_TRUE(record(transfer("base", 0, "0x1", 1, State::unknown)));
  ASSERT_TRUE(record(transfer("optimism", 0, "0x1", 1, State::unknown)));
  ASSERT_TRUE(set_state("base", "0x1", State::pending));
  // An id that is not in the file counts as success and adds no record, as the size of 2 below
  // shows.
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
  // The time went from 1 to 2, so the whole record was replaced and not just its state.
  EXPECT_EQ(all->front().time, 2u);
}

TEST_F(ActivityFile, AnUnreadableFileIsKeptAsideAndRecordingGoesOn) {
  fs::create_directories(storage::data_dir());
  ASSERT_TRUE(storage::write_atomic(activity_path(), "{ torn"));
  // Loading reports the damage, yet record below still succeeds: it puts the torn file aside under
  // an "activity.unreadable-" name and starts a new one.
  EXPECT_FALSE(load_activity());
  ASSERT_TRUE(record(transfer("base", 0, "0x1", 1)));
  auto all = load_activity();
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->size(), 1u);
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(storage::data_dir())) {
    if (entry.path().filename().native().starts_with("activity.unreadable-")) {
      // The copy must hold the same bytes as before, since it is all that remains of the old
      // content.
      EXPECT_EQ(slurp(entry.path()), "{ torn");
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);
}

// A newer build's file: a member this build does not know in a record, a
// record in a state it does not know, a member of the document itself.
constexpr const char* kNewerFile = R"({
  "written_by": {"build": 9},
  "version": 1,
  "transfers": [
    {"network":"base","account":0,"from":"a","to":"b","asset":"ETH","asset_address":null,
     "amount":"1","fee":"f","fee_symbol":"ETH","nonce":"1","blockhash":null,"id":"0x1",
     "explorer_url":"u","time":5,"state":"pending","block":null,"fee_paid":null,
     "speed_ups":[{"fee":"2"}]},
    {"network":"base","account":0,"from":"a","to":"b","asset":"ETH","asset_address":null,
     "amount":"1","fee":"f","fee_symbol":"ETH","nonce":"2","blockhash":null,"id":"0x2",
     "explorer_url":"u","time":6,"state":"speeding_up"}
  ]})";

TEST_F(ActivityFile, WhatThisBuildDoesNotKnowSurvivesARewrite) {
  fs::create_directories(storage::data_dir());
  ASSERT_TRUE(storage::write_atomic(activity_path(), kNewerFile));
  const Json before = Json::parse(kNewerFile);

  // Not listed, not followed: only the record this build can read.
  auto listed = account_activity("base", 0);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, "0x1");

  // The file is rewritten twice, by a state change and by a new record, and the unknown parts must
  // come through both.
  ASSERT_TRUE(set_state("base", "0x1", State::confirmed));
  ASSERT_TRUE(record(transfer("base", 0, "0x3", 7)));
  Json after = Json::parse(slurp(activity_path()));
  // A missing member is read as null here, so its loss shows up as a failed comparison and not as
  // an exception.
  EXPECT_EQ(after.value("written_by", Json()), before["written_by"]);
  // The two records of the newer file plus 0x3; the one in an unknown state is counted although it
  // is not listed.
  ASSERT_EQ(after["transfers"].size(), 3u);
  EXPECT_EQ(after["transfers"][0].value("speed_ups", Json()), before["transfers"][0]["speed_ups"]);
  EXPECT_EQ(after["transfers"][0]["state"], "confirmed");
  // The unreadable record is compared whole, and it may stand anywhere in the list.
  EXPECT_TRUE(std::ranges::find(after["transfers"], before["transfers"][1]) !=
              after["transfers"].end())
      << after.dump();
}

TEST_F(ActivityFile, TheReadableRecordsOfADamagedFileAreCarriedOver) {
  fs::create_directories(storage::data_dir());
  const std::vector<Transfer> earlier{transfer("base", 0, "0x1", 1, State::unknown),
                                      transfer("base", 0, "0x2", 2, State::confirmed),
                                      transfer("base", 0, "0x3", 3)};
  const std::string whole = serialize_activity(earlier);
  // Cut inside the third record; a newer version number reads no better.
  std::string version_two = whole;
  // The 12 characters are `"version": 1` with the space after the colon, so this depends on how
  // serialize_activity lays out its text; if it is not found, replace throws.
  version_two.replace(version_two.find("\"version\": 1"), 12, "\"version\": 2");
  const struct {
    std::string text;
    std::vector<std::string> carried;
  } cases[] = {
      {whole.substr(0, whole.rfind("\"id\": \"0x3\"")), {"0x1", "0x2"}},
      {version_two, {"0x1", "0x2", "0x3"}},
  };
  for (const auto& c : cases) {
    // Emptying the directory keeps the copy set aside in the first case from being found in the
    // second.
    for (const auto& entry : fs::directory_iterator(storage::data_dir())) fs::remove(entry.path());
    ASSERT_TRUE(storage::write_atomic(activity_path(), c.text));
    ASSERT_TRUE(record(transfer("base", 0, "0x9", 9)));
    auto all = load_activity();
    ASSERT_TRUE(all) << all.error().message();
    std::vector<std::string> ids;
    for (const auto& t : *all) ids.push_back(t.id);
    std::vector<std::string> expected = c.carried;
    // The new record goes after the carried ones, which keep their order.
    expected.push_back("0x9");
    EXPECT_EQ(ids, expected);
    EXPECT_EQ((*all)[0].state, State::unknown);  // still followed, as it was
    bool kept_aside = false;
    for (const auto& entry : fs::directory_iterator(storage::data_dir())) {
      if (entry.path().filename().native().starts_with("activity.unreadable-")) {
        EXPECT_EQ(slurp(entry.path()), c.text);
        kept_aside = true;
      }
    }
    EXPECT_TRUE(kept_aside);
  }
}

}  // namespace
}  // namespace tollvane::activity

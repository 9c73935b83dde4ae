// Following sent transfers against answers a real node gives only now and
// then: a receipt that shows up after the nonce has passed, finality by the
// "finalized" block or by depth, and a receipt that disappears or moves.

#include "send/follow_transfers.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "activity/activity.hpp"
#include "base/json.hpp"
#include "storage/data_dir.hpp"
#include "support/peer_server.hpp"
#include "support/temp_wallet_env.hpp"

namespace tollvane::send {
namespace {

using activity::State;
using activity::Transfer;

// The tests pass this time into each round, so lingering and expiry do not depend on the real
// clock.
constexpr std::uint64_t kNow = 1'800'000'000;
const std::string kId = "0x6b7834296d8d63786a0e74f4cc3006703925e78a641232346f717435e8f8e427";
const std::string kBlockHash = "0x" + std::string(64, 'a');

// Makes JSON fit for a query string, where quotes, braces and ampersands would otherwise break the
// URL: a double quote, 0x22, becomes %22. Iterating as unsigned char matters because isalnum is
// undefined for negative values and the shift must give an index from 0 to 15.
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Ethereum's JSON-RPC writes numbers as hex without leading zeros, so 16 becomes 0x10 and 0
// becomes 0x0. The longest result is 2 + 16 characters and a terminator, which fits in 24. The
// cast matches %llx on platforms where uint64_t is unsigned long.
std::string quantity(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The gas used is 21'000 and the price 1 gwei, so the fee comes to 21'000'000'000'000 wei, the
// 0.000021 ETH the tests expect.
Json receipt(std::uint64_t block, const std::string& block_hash) {
  return Json{{"status", "0x1"},
              {"blockNumber", quantity(block)},
              {"blockHash", block_hash},
              {"gasUsed", "0x5208"},
              {"effectiveGasPrice", "0x3b9aca00"}};
}

Json block_numbered(std::uint64_t number) {
  return Json{{"number", quantity(number)}};
}

class FollowingAFakeNode : public test::MisbehavingServerTest {
 protected:
  // The nonce is 0, so a transaction count of 1 from the node means that nonce has been used, by
  // this transfer or by another.
  Transfer sent(State state) const {
    return Transfer{.network = "ethereum",
                    .from = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94",
                    .to = "0x000000000000000000000000000000000000bEEF",
                    .asset = "ETH",
                    .amount = "1",
                    .fee = "up to 0.001",
                    .fee_symbol = "ETH",
                    .nonce = "0",
                    .id = kId,
                    .explorer_url = "https://etherscan.io/tx/" + kId,
                    .time = kNow - 30,
                    .state = state};
  }

  // One round with the node answering `answers` (method -> result).
  void round(const std::vector<std::pair<std::string, Json>>& answers, std::uint64_t now) {
    // The answers travel in the endpoint URL itself, so each round can script the node afresh
    // without keeping state in the server.
    std::string url = server_->url() + "/evm-answers?";
    for (const auto& [method, result] : answers) {
      // A JSON string goes in without its quotes, while objects and null are dumped as JSON text.
      url += method + "=" +
             percent_encoded(result.is_string() ? result.get<std::string>() : result.dump()) + "&";
    }
    // Set for the length of this call, so the follower reads the scripted endpoint and the next
    // round starts with its own.
    testing_support::ScopedEnv endpoint{"KEELBOX_RPC_ETHEREUM", url};
    (void)follow_round(now);
  }

  // Gives back a blank Transfer unless the file loads and holds exactly one entry. Callers
  // therefore see a real record only when a round updated the entry in place and did not add a
  // second one.
  static Transfer recorded() {
    auto all = activity::load_activity();
    return all && all->size() == 1 ? all->front() : Transfer{};
  }

  // Declared before home_env_, which takes its path from here. Members are destroyed in reverse
  // order, so the variable is dropped before the directory.
  testing_support::TempDir home_;
  testing_support::ScopedEnv home_env_{"KEELBOX_HOME", home_.path().string()};
};

// A load-balanced provider: one back end has seen the nonce pass, none has the
// receipt yet. The receipt arriving later still settles the transfer.
TEST_F(FollowingAFakeNode, AReceiptAfterTheNonceHasPassedStillConfirms) {
  ASSERT_TRUE(activity::record(sent(State::pending)));
  // A count of 1 with no receipt looks as if another transaction took nonce 0, so the transfer is
  // marked replaced.
  round({{"eth_getTransactionReceipt", nullptr}, {"eth_getTransactionCount", "0x1"}}, kNow);
  ASSERT_EQ(recorded().state, State::replaced);
  // Still looked after, and still worth the warning, for ten minutes.
  EXPECT_TRUE(may_still_land(recorded(), kNow + kLingerSeconds - 1));
  // A replaced transfer still gets a polling delay, which is what lets the late receipt below be
  // noticed.
  EXPECT_EQ(follow_delay(std::vector{recorded()}, kNow + 1), std::chrono::seconds(15));
  // The end of the period is exclusive. It runs from the round that saw the nonce pass: counted
  // from the sending time, 30 seconds earlier, it would already be over at the check above.
  EXPECT_FALSE(is_followed(recorded(), kNow + kLingerSeconds));

  round({{"eth_getTransactionReceipt", receipt(16, kBlockHash)},
         {"eth_getBlockByNumber", block_numbered(16)}},
        kNow + 120);
  const Transfer t = recorded();
  EXPECT_EQ(t.state, State::confirmed);
  EXPECT_EQ(t.block, 16u);
  EXPECT_EQ(t.block_hash, kBlockHash);
  EXPECT_EQ(t.fee_paid, "0.000021");
  EXPECT_FALSE(t.final);  // first seen: final only once a later round agrees
  EXPECT_FALSE(may_still_land(t, kNow + 120));
}

TEST_F(FollowingAFakeNode, ALandedTransferTurnsFinalOrGoesBackToPending) {
  // Starts out confirmed in block 100 with a known hash, as if an earlier round had seen it. A
  // round that finds the same block may therefore call it final at once.
  Transfer landed = sent(State::confirmed);
  landed.block = 100;
  landed.block_hash = kBlockHash;
  landed.fee_paid = "0.000021";
  const std::string other_hash = "0x" + std::string(64, 'b');
  const Json here = receipt(100, kBlockHash);
  // Without a finalized block, depth decides: 163 - 100 = 63 is too shallow and 164 - 100 = 64 is
  // enough. With one, its number must reach 100. A receipt at the same height but with another
  // block hash sends the transfer back to pending even though block 200 is finalized, so the hash
  // identifies the block and the height alone does not.
  const struct {
    const char* label;
    std::vector<std::pair<std::string, Json>> answers;
    State state;
    bool final;
  } cases[] = {
      {"finalized block behind it",
       {{"eth_getTransactionReceipt", here}, {"eth_getBlockByNumber", block_numbered(99)}},
       State::confirmed,
       false},
      {"finalized block at it",
       {{"eth_getTransactionReceipt", here}, {"eth_getBlockByNumber", block_numbered(100)}},
       State::confirmed,
       true},
      {"no finalized block, shallow",
       {{"eth_getTransactionReceipt", here},
        {"eth_getBlockByNumber", nullptr},
        {"eth_blockNumber", quantity(163)}},
       State::confirmed,
       false},
      {"no finalized block, 64 deep",
       {{"eth_getTransactionReceipt", here},
        {"eth_getBlockByNumber", nullptr},
        {"eth_blockNumber", quantity(164)}},
       State::confirmed,
       true},
      {"receipt in another block",
       {{"eth_getTransactionReceipt", receipt(100, other_hash)},
        {"eth_getBlockByNumber", block_numbered(200)}},
       State::pending,
       false},
      {"receipt gone",
       {{"eth_getTransactionReceipt", nullptr}, {"eth_getBlockByNumber", block_numbered(200)}},
       State::pending,
       false},
  };
  for (const auto& c : cases) {
    // Recording the same id again overwrites what the previous case left, so the cases do not
    // build on each other.
    ASSERT_TRUE(activity::record(landed));
    round(c.answers, kNow);
    const Transfer t = recorded();
    EXPECT_EQ(t.state, c.state) << c.label;
    EXPECT_EQ(t.final, c.final) << c.label;
    // Back in pending, the old block must be cleared, or the record would still point at a block
    // the transfer is no longer in. It may also land again, so the warning returns.
    if (c.state == State::pending) {
      EXPECT_FALSE(t.block.has_value()) << c.label;
      EXPECT_TRUE(may_still_land(t, kNow)) << c.label;
    } else {
      EXPECT_FALSE(may_still_land(t, kNow)) << c.label;
    }
  }
}

// A Solana transfer the cluster has confirmed is followed until it calls it
// finalized.
TEST_F(FollowingAFakeNode, ASolanaTransferIsFollowedUntilFinalized) {
  Transfer sol = sent(State::pending);
  sol.network = "solana";
  // Solana transfers carry a recent blockhash in place of an account nonce.
  sol.nonce.reset();
  sol.id =
      "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  sol.blockhash = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";
  sol.fee = "0.000005";
  ASSERT_TRUE(activity::record(sol));
  // Here the URL path picks the server's ready-made answer, so no query string is needed.
  const auto round_at = [&](const char* path) {
    testing_support::ScopedEnv endpoint{"KEELBOX_RPC_SOLANA", server_->url() + path};
    (void)follow_round(kNow);
  };
  round_at("/solana-status-confirmed");
  Transfer t = recorded();
  EXPECT_EQ(t.state, State::confirmed);
  EXPECT_EQ(t.block, 7u);
  EXPECT_FALSE(t.final);
  // Being followed and possibly landing later are separate questions. A confirmed transfer has
  // landed, so the second is false, but it stays followed until it is final.
  EXPECT_TRUE(is_followed(t, kNow));
  EXPECT_FALSE(may_still_land(t, kNow));
  round_at("/solana-status-finalized");
  t = recorded();
  EXPECT_EQ(t.state, State::confirmed);
  EXPECT_TRUE(t.final);
  EXPECT_FALSE(is_followed(t, kNow));
}

// A file that no longer reads whole still has its transfers followed; the
// first change moves it aside and carries them over.
TEST_F(FollowingAFakeNode, TheTransfersOfADamagedFileAreStillFollowed) {
  // The fresh home has no data directory yet, and the file is written there directly without going
  // through activity::record.
  std::filesystem::create_directories(storage::data_dir());
  const std::vector<Transfer> earlier{sent(State::pending)};
  // The serialized list is complete and the stray braces after it spoil the file as a whole, so
  // the transfer can still be read from the front part.
  ASSERT_TRUE(storage::write_atomic(activity::activity_path(),
                                    activity::serialize_activity(earlier) + "}{"));
  // Confirms that the ordinary loader refuses the file. Otherwise the round below would prove
  // nothing about damaged ones.
  ASSERT_FALSE(activity::load_activity());
  round({{"eth_getTransactionReceipt", receipt(16, kBlockHash)}}, kNow);
  // recorded() uses that same strict loader, so getting the transfer back shows that the file is
  // whole again and that the entry was carried over.
  const Transfer t = recorded();
  EXPECT_EQ(t.id, kId);
  EXPECT_EQ(t.state, State::confirmed);
}

}  // namespace
}  // namespace tollvane::send

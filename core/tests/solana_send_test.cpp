#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <string>

#include "activity/activity.hpp"
#include "base/clock.hpp"
#include "keys/base58.hpp"
#include "keys/random.hpp"
#include "keys/slip10.hpp"
#include "send/follow_transfers.hpp"
#include "send/rebroadcast.hpp"
#include "send/sign_and_send.hpp"
#include "solana/base64.hpp"
#include "solana/transfer_message.hpp"
#include "support/peer_server.hpp"
#include "support/solana_node.hpp"
#include "support/temp_wallet_env.hpp"
#include "support/vectors.hpp"

namespace tollvane::solana {
namespace {

using test::SolanaNode;
using testing_support::abandon_seed;
using testing_support::kAbandonSol0;
using testing_support::kAbandonSol1;

constexpr std::uint64_t kSol = 1'000'000'000;
constexpr std::uint64_t kFee = 5000;

keys::SolAddress fresh_address() {
  keys::SolAddress out;
  keys::random_fill(out);
  return out;
}

networks::Network network_at(const std::string& id, const std::string& rpc_url) {
  auto network = networks::find_network(id);
  EXPECT_TRUE(network) << id;
  network->rpc_url = rpc_url;
  return *network;
}

send::PendingSend pending(networks::Network network, std::string from_text, keys::SolAddress to,
                          std::uint64_t lamports, std::uint32_t account = 0) {
  send::PendingSend p;
  p.id = 1;
  p.network = std::move(network);
  p.account = account;
  p.from_text = std::move(from_text);
  p.transfer = solana::SolanaTransfer{to, lamports};
  return p;
}

// One mainnet and one devnet LiteSVM node for the whole suite; every test
// sends to fresh recipients and checks balances as differences.
class SolanaSend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SolanaNode::available()) return;
    mainnet_ = std::make_unique<SolanaNode>("mainnet-beta");
    devnet_ = std::make_unique<SolanaNode>("devnet");
  }
  static void TearDownTestSuite() {
    mainnet_.reset();
    devnet_.reset();
  }
  void SetUp() override {
    if (!SolanaNode::available()) {
      GTEST_SKIP() << "run scripts/install-test-peers.sh for the LiteSVM node";
    }
    ASSERT_FALSE(mainnet_->url().empty()) << mainnet_->problem();
    ASSERT_FALSE(devnet_->url().empty()) << devnet_->problem();
  }

  static void fund(const SolanaNode& node, const std::string& address, std::uint64_t lamports) {
    const auto airdrop = node.airdrop(address, lamports);
    ASSERT_TRUE(airdrop) << airdrop.error().message();
  }

  // Sends record themselves in the data directory: a fresh one per test.
  testing_support::TempDir home_;
  testing_support::ScopedEnv home_env_{"KEELBOX_HOME", home_.path().string()};

  static inline std::unique_ptr<SolanaNode> mainnet_;
  static inline std::unique_ptr<SolanaNode> devnet_;
  Secret<64> seed_ = abandon_seed();
};

TEST_F(SolanaSend, TransferLandsAndMovesExactlyTheAmountPlusFee) {
  fund(*mainnet_, kAbandonSol0, 2 * kSol);
  const auto to = fresh_address();
  const std::string to_text = keys::to_base58(to);
  const auto network = network_at("solana", mainnet_->url());

  // Twice the same transfer: the second only lands with a blockhash fetched
  // afresh, or the node would take it for the first one again.
  std::string ids[2];
  for (auto& id : ids) {
    const std::uint64_t before = mainnet_->balance(kAbandonSol0);
    auto sent = send::sign_and_send(pending(network, kAbandonSol0, to, kSol / 2), seed_.span());
    ASSERT_TRUE(sent) << sent.error().message();
    id = sent->hash;

    const auto signature = keys::from_base58(id, 64);
    ASSERT_TRUE(signature && signature->size() == 64) << id;
    EXPECT_EQ(sent->explorer_url, "https://explorer.solana.com/tx/" + id);
    const Json status = mainnet_->signature_status(id);
    ASSERT_TRUE(status.is_object()) << status.dump();
    EXPECT_TRUE(status["err"].is_null()) << status.dump();
    EXPECT_EQ(before - mainnet_->balance(kAbandonSol0), kSol / 2 + kFee);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(mainnet_->balance(to_text), kSol);
}

// Following asks the cluster about each recorded transfer: a landed one is
// confirmed with its slot and fee; one whose blockhash the cluster no longer
// knows, and that never landed, has expired.
TEST_F(SolanaSend, FollowingSettlesTransfersAsTheClusterSays) {
  testing_support::ScopedEnv endpoint{"KEELBOX_RPC_SOLANA", mainnet_->url()};
  fund(*mainnet_, kAbandonSol0, 2 * kSol);
  auto pending_send =
      pending(network_at("solana", mainnet_->url()), kAbandonSol0, fresh_address(), kSol / 4);
  pending_send.shown.fee = "0.000005";
  auto sent = send::sign_and_send(pending_send, seed_.span());
  ASSERT_TRUE(sent) << sent.error().message();

  std::array<std::uint8_t, 64> never_sent{};  // a signature the cluster never saw
  keys::random_fill(never_sent);
  activity::Transfer lost{.network = "solana",
                          .from = kAbandonSol0,
                          .id = keys::to_base58(never_sent),
                          .time = unix_seconds_now(),
                          .state = activity::State::unknown};
  lost.blockhash = keys::to_base58(fresh_address());  // a blockhash the cluster never issued
  ASSERT_TRUE(activity::record(lost));

  EXPECT_TRUE(send::follow_round(unix_seconds_now()));
  auto all = activity::load_activity();
  ASSERT_TRUE(all && all->size() == 2);
  const auto& landed = (*all)[0].id == sent->hash ? (*all)[0] : (*all)[1];
  const auto& expired = (*all)[0].id == sent->hash ? (*all)[1] : (*all)[0];
  EXPECT_EQ(landed.state, activity::State::confirmed);
  EXPECT_EQ(landed.block, mainnet_->signature_status(sent->hash)["slot"].get<std::uint64_t>());
  EXPECT_EQ(landed.fee_paid, "0.000005");
  EXPECT_TRUE(landed.final);  // the cluster calls it finalized
  EXPECT_EQ(expired.state, activity::State::expired);
}

// The node takes a transfer but its answer is lost. Handing the same bytes
// over again cannot pay twice: the cluster says it has processed them. Bytes
// whose blockhash has aged out are not handed over at all.
TEST_F(SolanaSend, AnUnclearTransferIsBroadcastAgainAsItWas) {
  const std::string peers = TOLLVANE_SOURCE_DIR "/tests/peers";
  test::PeerServer proxy({"node", peers + "/latency_proxy.mjs", "--target", mainnet_->url(),
                          "--delay-ms", "0", "--drop-answer-of", "sendTransaction",
                          "--exit-with-stdin"});
  ASSERT_FALSE(proxy.url().empty()) << proxy.problem();
  fund(*mainnet_, kAbandonSol0, 2 * kSol);
  const auto to = fresh_address();
  auto sent = send::sign_and_send(
      pending(network_at("solana", proxy.url()), kAbandonSol0, to, kSol / 4), seed_.span());
  ASSERT_FALSE(sent);
  auto all = activity::load_activity();
  ASSERT_TRUE(all && all->size() == 1);
  const activity::Transfer unclear = all->front();
  ASSERT_EQ(unclear.state, activity::State::unknown);

  testing_support::ScopedEnv endpoint{"KEELBOX_RPC_SOLANA", mainnet_->url()};
  const std::uint64_t before = mainnet_->balance(kAbandonSol0);
  auto again = send::rebroadcast("solana", unclear.id);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->hash, unclear.id);
  EXPECT_EQ(mainnet_->balance(kAbandonSol0), before);
  EXPECT_EQ(mainnet_->balance(keys::to_base58(to)), kSol / 4);
  all = activity::load_activity();
  ASSERT_TRUE(all && all->size() == 1);
  EXPECT_EQ(all->front().state, activity::State::pending);

  // Bytes signed over a blockhash the cluster no longer knows.
  std::array<std::uint8_t, 64> signature{};
  keys::random_fill(signature);
  std::vector<std::uint8_t> wire{1};
  wire.insert(wire.end(), signature.begin(), signature.end());
  wire.resize(wire.size() + 100);
  activity::Transfer stale{.network = "solana",
                           .from = kAbandonSol0,
                           .id = keys::to_base58(signature),
                           .time = unix_seconds_now(),
                           .state = activity::State::unknown};
  stale.blockhash = keys::to_base58(fresh_address());
  stale.raw = to_base64(wire);
  ASSERT_TRUE(activity::record(stale));
  auto expired = send::rebroadcast("solana", stale.id);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message(),
            "This transfer's blockhash has expired; it can no longer land.");
}

TEST_F(SolanaSend, DevnetSendLinksToTheDevnetExplorer) {
  fund(*devnet_, kAbandonSol0, 2 * kSol);
  const auto to = fresh_address();
  auto sent = send::sign_and_send(
      pending(network_at("solana-devnet", devnet_->url()), kAbandonSol0, to, kSol), seed_.span());
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->explorer_url, "https://explorer.solana.com/tx/" + sent->hash + "?cluster=devnet");
  EXPECT_EQ(devnet_->balance(keys::to_base58(to)), kSol);
}

// Refusals before anything is signed, and refusals by the node: in every case
// no lamports move and no fee is taken.
TEST_F(SolanaSend, RefusedTransfersMoveNothing) {
  fund(*mainnet_, kAbandonSol0, 2 * kSol);
  fund(*devnet_, kAbandonSol0, 2 * kSol);
  const struct {
    const char* what;
    const SolanaNode* node;
    const char* network;
    const char* from_text;
    std::uint32_t account;
    std::uint64_t lamports;
    const char* error;  // the whole message, or its start when it ends with ": "
  } cases[] = {
      {"mainnet record on a devnet node", devnet_.get(), "solana", kAbandonSol0, 0, kSol,
       "RPC node is on a different Solana cluster than Solana. Refusing to continue."},
      {"sender of another account", mainnet_.get(), "solana", kAbandonSol1, 0, kSol,
       "signing key does not match sender"},
      {"sender with trailing space", mainnet_.get(), "solana",
       "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk ", 0, kSol,
       "signing key does not match sender"},
      {"below the rent minimum of a new account", mainnet_.get(), "solana", kAbandonSol0, 0, 1,
       "sendTransaction: "},
      {"sender without funds", mainnet_.get(), "solana", kAbandonSol1, 1, kSol,
       "sendTransaction: "},
  };
  for (const auto& c : cases) {
    const auto to = fresh_address();
    const std::string to_text = keys::to_base58(to);
    const std::uint64_t before = c.node->balance(c.from_text);
    const std::uint64_t sender_before = c.node->balance(kAbandonSol0);

    auto sent = send::sign_and_send(
        pending(network_at(c.network, c.node->url()), c.from_text, to, c.lamports, c.account),
        seed_.span());
    ASSERT_FALSE(sent) << c.what;
    const std::string message = sent.error().message();
    if (std::string_view(c.error).ends_with(": ")) {
      EXPECT_TRUE(message.starts_with(c.error) && message.size() > std::strlen(c.error))
          << c.what << ": " << message;
    } else {
      EXPECT_EQ(message, c.error) << c.what;
    }
    EXPECT_EQ(c.node->balance(c.from_text), before) << c.what;
    EXPECT_EQ(c.node->balance(kAbandonSol0), sender_before) << c.what;
    EXPECT_EQ(c.node->balance(to_text), 0u) << c.what;
  }
}

// A node answering sendTransaction with something other than the signature;
// the misbehaving server stands in for it, since a real node cannot.
class SolanaSendOddNode : public test::MisbehavingServerTest {
 protected:
  testing_support::TempDir home_;
  testing_support::ScopedEnv home_env_{"KEELBOX_HOME", home_.path().string()};
};

TEST_F(SolanaSendOddNode, OnlyADifferentSignatureIsAnError) {
  Secret<64> seed = abandon_seed();
  const auto to = fresh_address();
  constexpr std::uint64_t lamports = 42;

  // Accepted means the id is our signature over the message built with the
  // server's blockhash.
  const auto blockhash = keys::from_base58("EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG", 32);
  ASSERT_TRUE(blockhash && blockhash->size() == 32);
  Blockhash recent;
  std::copy(blockhash->begin(), blockhash->end(), recent.begin());
  const auto sender = keys::derive_sol_keypair(seed.span(), 0).public_key;
  const TransferMessage message = transfer_message(sender, to, lamports, recent);

  const struct {
    const char* path;
    const char* error;  // nullptr: accepted with our id
  } cases[] = {
      {"/solana-other-signature",
       "node returned unexpected signature abc \u2014 it may have been "
       "sent as "},
      {"/solana-empty-signature", nullptr},
      {"/solana-null-signature", nullptr},
  };
  for (const auto& c : cases) {
    const auto network = network_at("solana", server_->url() + c.path);
    auto sent = send::sign_and_send(pending(network, kAbandonSol0, to, lamports), seed.span());
    if (c.error != nullptr) {
      // The node took something: the local id and its link are named, and the
      // transfer is recorded as one whose outcome is not known.
      ASSERT_FALSE(sent) << c.path;
      const std::string text = sent.error().message();
      EXPECT_TRUE(text.starts_with(c.error)) << text;
      auto recorded = activity::account_activity("solana", 0);
      ASSERT_TRUE(recorded && recorded->size() == 1) << c.path;
      const auto& r = recorded->front();
      EXPECT_EQ(r.state, activity::State::unknown);
      EXPECT_EQ(text, std::string(c.error) + r.id + "; check " + r.explorer_url +
                          " before sending again");
      EXPECT_EQ(r.explorer_url, "https://explorer.solana.com/tx/" + r.id);
      EXPECT_EQ(r.blockhash, "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG");
      const auto signature = keys::from_base58(r.id, 64);
      ASSERT_TRUE(signature && signature->size() == 64) << r.id;
      EXPECT_EQ(crypto_sign_verify_detached(signature->data(), message.data(), message.size(),
                                            sender.data()),
                0);
    } else {
      ASSERT_TRUE(sent) << c.path << ": " << sent.error().message();
      const auto signature = keys::from_base58(sent->hash, 64);
      ASSERT_TRUE(signature && signature->size() == 64) << c.path << ": " << sent->hash;
      EXPECT_EQ(crypto_sign_verify_detached(signature->data(), message.data(), message.size(),
                                            sender.data()),
                0)
          << c.path;
      EXPECT_EQ(sent->explorer_url, "https://explorer.solana.com/tx/" + sent->hash) << c.path;
    }
  }
}

}  // namespace
}  // namespace tollvane::solana

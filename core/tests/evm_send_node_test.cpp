// Sends against a real Hardhat node: the fee plan the node leads to, the
// transfer as it lands on chain, and the refusals that must send nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "activity/activity.hpp"
#include "amount/amount.hpp"
#include "base/clock.hpp"
#include "evm/fees.hpp"
#include "evm/reads.hpp"
#include "evm/transaction.hpp"
#include "keys/bip32.hpp"
#include "keys/bip39.hpp"
#include "rpc/rpc_call.hpp"
#include "send/follow_transfers.hpp"
#include "send/sign_and_send.hpp"
#include "support/peer_server.hpp"
#include "support/temp_wallet_env.hpp"
#include "support/test_token.hpp"
#include "support/vectors.hpp"

namespace tollvane::evm {
namespace {

using testing_support::kAbandonPhrase;

const std::string kPeersDir = TOLLVANE_SOURCE_DIR "/tests/peers";
constexpr u128 kEther = 1'000'000'000'000'000'000;

bool peers_installed() {
  return std::filesystem::exists(kPeersDir + "/node_modules/hardhat");
}

// One Hardhat node per suite; its request log goes to a file, not the test output.
test::PeerServer* start_node(std::uint64_t chain_id, bool legacy_fees = false) {
  std::vector<std::string> argv{"node",       kPeersDir + "/evm_node.mjs", "--port",           "0",
                                "--chain-id", std::to_string(chain_id),    "--exit-with-stdin"};
  if (legacy_fees) argv.push_back("--legacy-fees");
  const auto log =
      std::filesystem::temp_directory_path() /
      ("tollvane-evm-node-" + std::to_string(::getpid()) + "-" + std::to_string(chain_id) + ".log");
  return new test::PeerServer(argv, log.string());
}

// Setup steps either work or end the test with the reason.
template <typename T>
T must(Result<T> result, const std::string& what) {
  if (!result) throw std::runtime_error(what + ": " + result.error().message());
  return std::move(*result);
}

Json call(const std::string& url, const std::string& method, Json params) {
  return must(rpc::rpc_call(url, method, params), method);
}

u128 quantity(const Json& value) {
  return must(decode_quantity(value), "quantity " + value.dump());
}

networks::Network network_at(const std::string& id, const std::string& url) {
  auto network = must(networks::find_network(id), id);
  network.rpc_url = url;
  return network;
}

keys::EvmAddress address(std::string_view text) {
  return must(keys::parse_evm_address(text), std::string(text));
}

class HardhatSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers_installed()) {
      GTEST_SKIP() << "the chain peers are not installed: run scripts/install-test-peers.sh";
    }
    seed_ = must(keys::phrase_to_seed(kAbandonPhrase), "seed");
  }

  keys::EvmAddress account_address(std::uint32_t index) const {
    return keys::evm_address_of(must(keys::derive_evm_key(seed_.span(), index), "derive"));
  }

  Secret<64> seed_;
  // Sends record themselves in the data directory: a fresh one per test.
  testing_support::TempDir home_;
  testing_support::ScopedEnv home_env_{"KEELBOX_HOME", home_.path().string()};
};

class EvmSendNode : public HardhatSuite {
 protected:
  static void SetUpTestSuite() {
    if (peers_installed()) node_ = start_node(1);
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  void SetUp() override {
    HardhatSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_FALSE(node_->url().empty()) << node_->problem();
    network_ = network_at("ethereum", node_->url());
    sender_ = account_address(0);
    call(url(), "hardhat_setBalance", {address_param(sender_), quantity_param(100 * kEther)});
  }

  static const std::string& url() { return node_->url(); }

  // The transfer as the review prepares it: nonce, fees and gas read now.
  send::PendingSend review(const keys::EvmAddress& to, u128 value, const Bytes& data) const {
    evm::EvmTransfer tx;
    tx.chain_id = network_.chain_id;
    tx.nonce = must(get_nonce(network_, sender_), "nonce");
    const auto fees = must(plan_fees(network_), "fees");
    tx.max_fee_per_gas = fees.max_fee_per_gas;
    tx.max_priority_fee_per_gas = fees.max_priority_fee_per_gas;
    tx.gas_limit =
        gas_limit_for(must(estimate_gas(network_, sender_, to, value, data), "gas"), data.empty());
    tx.from = sender_;
    tx.to = to;
    tx.value = value;
    tx.data = data;
    send::PendingSend pending;
    pending.network = network_;
    pending.account = 0;
    pending.from_text = keys::checksum_address(sender_);
    pending.transfer = tx;
    return pending;
  }

  // The receipt must be there (automine) and successful; returns the transaction.
  Json landed(const std::string& hash) const {
    const Json receipt = call(url(), "eth_getTransactionReceipt", {hash});
    EXPECT_TRUE(receipt.is_object() && receipt["status"] == "0x1") << receipt.dump();
    return call(url(), "eth_getTransactionByHash", {hash});
  }

  // What must stay put when a send is refused.
  std::pair<u128, u128> block_and_nonce() const {
    return {quantity(call(url(), "eth_blockNumber", Json::array())),
            must(get_nonce(network_, sender_), "nonce")};
  }

  static inline test::PeerServer* node_ = nullptr;
  networks::Network network_;
  keys::EvmAddress sender_{};
};

TEST_F(EvmSendNode, FeePlanIsTwiceTheBaseFeePlusTheNodesTip) {
  const Json block = call(url(), "eth_getBlockByNumber", {"latest", false});
  const u128 base_fee = quantity(block["baseFeePerGas"]);
  const u128 tip = quantity(call(url(), "eth_maxPriorityFeePerGas", Json::array()));
  ASSERT_NE(tip, kFallbackPriorityFee) << "the node's own tip must be the one used";

  const auto plan = plan_fees(network_);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->max_priority_fee_per_gas, tip);
  EXPECT_EQ(plan->max_fee_per_gas, 2 * base_fee + tip);
}

TEST_F(EvmSendNode, NativeTransferLandsAsReviewed) {
  const auto recipient = address("0x00000000000000000000000000000000000beef1");
  const u128 before = must(get_native_balance(network_, recipient), "balance");
  const u128 value = kEther / 4;
  const auto pending = review(recipient, value, {});
  const auto& reviewed = std::get<evm::EvmTransfer>(pending.transfer);

  auto sent = send::sign_and_send(pending, seed_.span());
  ASSERT_TRUE(sent) << sent.error().message();

  const Json tx = landed(sent->hash);
  ASSERT_TRUE(tx.is_object()) << sent->hash;
  EXPECT_EQ(tx["hash"], sent->hash);
  EXPECT_EQ(sent->explorer_url, "https://etherscan.io/tx/" + sent->hash);
  EXPECT_EQ(tx["type"], "0x2");
  EXPECT_EQ(tx["from"], address_param(sender_));
  EXPECT_EQ(tx["to"], address_param(recipient));
  EXPECT_EQ(quantity(tx["nonce"]), reviewed.nonce);
  EXPECT_EQ(quantity(tx["maxFeePerGas"]), reviewed.max_fee_per_gas);
  EXPECT_EQ(quantity(tx["maxPriorityFeePerGas"]), reviewed.max_priority_fee_per_gas);
  EXPECT_EQ(quantity(tx["gas"]), reviewed.gas_limit);
  EXPECT_EQ(quantity(tx["value"]), value);
  EXPECT_EQ(must(get_native_balance(network_, recipient), "balance") - before, value);
}

TEST_F(EvmSendNode, TokenTransferMovesExactlyTheAmount) {
  // Deployed and minted from Hardhat's first unlocked account, the way the
  // integration tests do it.
  const u128 minted = 5'000'000;
  std::string problem;
  const std::string deployed =
      test::deploy_test_token(url(), address_param(sender_), u128_to_decimal(minted), problem);
  ASSERT_FALSE(deployed.empty()) << problem;
  const auto token = address(deployed);

  const auto recipient = address("0x00000000000000000000000000000000000beef2");
  const u128 amount = 1'234'567;
  const auto data = transfer_call_data(recipient, amount);
  const auto pending = review(token, 0, data);

  auto sent = send::sign_and_send(pending, seed_.span());
  ASSERT_TRUE(sent) << sent.error().message();

  const Json tx = landed(sent->hash);
  ASSERT_TRUE(tx.is_object()) << sent->hash;
  EXPECT_EQ(tx["to"], address_param(token));
  EXPECT_EQ(tx["input"], data_param(data));
  EXPECT_EQ(must(token_balance_of(network_, token, recipient), "recipient"), amount);
  EXPECT_EQ(must(token_balance_of(network_, token, sender_), "sender"), minted - amount);
}

TEST_F(EvmSendNode, KeyThatDoesNotMatchTheSenderSendsNothing) {
  const auto recipient = address("0x00000000000000000000000000000000000beef3");
  const auto reviewed = review(recipient, kEther / 10, {});
  auto other_from = reviewed;
  std::get<evm::EvmTransfer>(other_from.transfer).from = account_address(1);
  auto other_account = reviewed;
  other_account.account = 1;

  const auto before = block_and_nonce();
  for (const auto* pending : {&other_from, &other_account}) {
    auto sent = send::sign_and_send(*pending, seed_.span());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "signing key does not match sender");
  }
  EXPECT_EQ(block_and_nonce(), before);
  EXPECT_EQ(must(get_native_balance(network_, recipient), "balance"), u128{0});
}

// The node's refusal reaches the caller exactly as the RPC layer reported it.
TEST_F(EvmSendNode, RejectedBroadcastFailsWithTheNodesError) {
  const auto broke = account_address(2);
  call(url(), "hardhat_setBalance", {address_param(broke), "0x0"});
  const auto fees = must(plan_fees(network_), "fees");
  evm::EvmTransfer tx;
  tx.chain_id = 1;
  tx.max_fee_per_gas = fees.max_fee_per_gas;
  tx.max_priority_fee_per_gas = fees.max_priority_fee_per_gas;
  tx.gas_limit = 21'000;
  tx.from = broke;
  tx.to = sender_;
  tx.value = kEther;
  send::PendingSend pending;
  pending.network = network_;
  pending.account = 2;
  pending.transfer = tx;

  auto sent = send::sign_and_send(pending, seed_.span());
  ASSERT_FALSE(sent);

  // Signing is deterministic, so sending the same bytes again draws the same refusal.
  const auto key = must(keys::derive_evm_key(seed_.span(), 2), "derive");
  const auto raw = must(sign_transfer(tx, key), "sign");
  auto direct = rpc::rpc_call(url(), "eth_sendRawTransaction", {data_param(raw)});
  ASSERT_FALSE(direct);
  EXPECT_EQ(sent.error(), direct.error());
  EXPECT_TRUE(sent.error().message().starts_with("eth_sendRawTransaction: "))
      << sent.error().message();
}

// The node takes the transfer but its answer never arrives, as when a network
// fails after the bytes went out. Trying again would pay twice, so the error
// names the transfer, and the record keeps it.
TEST_F(EvmSendNode, ALostAnswerNamesTheTransferAndRecordsIt) {
  test::PeerServer proxy({"node", kPeersDir + "/latency_proxy.mjs", "--target", url(), "--delay-ms",
                          "0", "--drop-answer-of", "eth_sendRawTransaction", "--exit-with-stdin"});
  ASSERT_FALSE(proxy.url().empty()) << proxy.problem();
  const auto recipient = address("0x00000000000000000000000000000000000beef2");
  auto pending = review(recipient, kEther / 8, {});
  pending.network = network_at("ethereum", proxy.url());
  pending.shown = {.from = pending.from_text, .to = "0x…beef2", .asset = "ETH", .amount = "0.125"};

  auto sent = send::sign_and_send(pending, seed_.span());
  ASSERT_FALSE(sent);
  auto recorded = activity::account_activity("ethereum", 0);
  ASSERT_TRUE(recorded && recorded->size() == 1);
  const auto& r = recorded->front();
  const std::string message = sent.error().message();
  EXPECT_TRUE(message.starts_with("eth_sendRawTransaction: network error (")) << message;
  EXPECT_TRUE(message.ends_with(") \u2014 it may have been sent as " + r.id +
                                "; check https://etherscan.io/tx/" + r.id +
                                " before sending again"))
      << message;
  EXPECT_EQ(r.state, activity::State::unknown);
  EXPECT_EQ(r.nonce, u128_to_decimal(std::get<evm::EvmTransfer>(pending.transfer).nonce));
  EXPECT_EQ(r.amount, "0.125");
  // It did go out: the node holds the transfer under the id the error named.
  EXPECT_TRUE(landed(r.id).is_object()) << r.id;
}

// Following asks the node where each recorded transfer stands, as it does after
// a send: a receipt settles it, another transfer taking its nonce replaces it.
TEST_F(EvmSendNode, FollowingSettlesTransfersAsTheNodeSays) {
  // Following finds the node the way the program does: through the registry.
  testing_support::ScopedEnv endpoint{"KEELBOX_RPC_ETHEREUM", url()};
  const auto now = [] { return unix_seconds_now(); };
  const auto state_of = [](const std::string& id) {
    auto all = activity::load_activity();
    for (const auto& t : all.value_or(std::vector<activity::Transfer>{})) {
      if (t.id == id) return t;
    }
    return activity::Transfer{};
  };
  const auto fee_paid = [&](const std::string& id) {
    const Json receipt = call(url(), "eth_getTransactionReceipt", {id});
    return amount::format_amount(
        quantity(receipt["gasUsed"]) * quantity(receipt["effectiveGasPrice"]), 18);
  };

  // Confirmed: a plain transfer.
  auto sent = send::sign_and_send(
      review(address("0x00000000000000000000000000000000000beef3"), kEther / 16, {}), seed_.span());
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(state_of(sent->hash).state, activity::State::pending);

  // Failed: a transfer to a contract that always reverts is mined all the same.
  const auto reverter = address("0x00000000000000000000000000000000000dead5");
  call(url(), "hardhat_setCode", {address_param(reverter), "0x60006000fd"});
  auto reverting = review(sender_, 1, {});
  std::get<evm::EvmTransfer>(reverting.transfer).to = reverter;
  std::get<evm::EvmTransfer>(reverting.transfer).gas_limit = 60'000;
  auto failed = send::sign_and_send(reverting, seed_.span());
  ASSERT_TRUE(failed) << failed.error().message();

  // Replaced: with mining held back, a second transfer with the same nonce and
  // higher fees takes the first one's place.
  call(url(), "evm_setAutomine", {false});
  auto first = review(address("0x00000000000000000000000000000000000beef4"), 1000, {});
  auto second = first;
  auto& bumped = std::get<evm::EvmTransfer>(second.transfer);
  bumped.max_fee_per_gas *= 2;
  bumped.max_priority_fee_per_gas *= 2;
  bumped.value = 2000;
  auto replaced = send::sign_and_send(first, seed_.span());
  auto replacement = send::sign_and_send(second, seed_.span());
  call(url(), "evm_mine", Json::array());
  call(url(), "evm_setAutomine", {true});
  ASSERT_TRUE(replaced && replacement);

  EXPECT_TRUE(send::follow_round(now()));
  EXPECT_EQ(state_of(sent->hash).state, activity::State::confirmed);
  EXPECT_EQ(state_of(sent->hash).fee_paid, fee_paid(sent->hash));
  EXPECT_TRUE(state_of(sent->hash).block.has_value());
  EXPECT_EQ(state_of(failed->hash).state, activity::State::failed);
  EXPECT_EQ(state_of(failed->hash).fee_paid, fee_paid(failed->hash));
  EXPECT_EQ(state_of(replaced->hash).state, activity::State::replaced);
  EXPECT_EQ(state_of(replacement->hash).state, activity::State::confirmed);
  EXPECT_FALSE(state_of(sent->hash).final);
  // The node's finalized block has reached them since: final, and no longer asked about.
  EXPECT_TRUE(send::follow_round(now()));
  EXPECT_TRUE(state_of(sent->hash).final);
  EXPECT_TRUE(state_of(failed->hash).final);
  EXPECT_FALSE(send::is_followed(state_of(sent->hash), now()));
  EXPECT_FALSE(send::follow_round(now()));
}

// A block that held a confirmed transfer is dropped for another: following
// notices, takes the transfer back to pending, and confirms it again once it
// lands in a block of the new chain.
TEST_F(EvmSendNode, AReorganisationTakesBackAConfirmation) {
  testing_support::ScopedEnv endpoint{"KEELBOX_RPC_ETHEREUM", url()};
  const auto record_of = [](const std::string& id) {
    auto all = activity::load_activity();
    for (const auto& t : all.value_or(std::vector<activity::Transfer>{})) {
      if (t.id == id) return t;
    }
    return activity::Transfer{};
  };
  const Json snapshot = call(url(), "evm_snapshot", Json::array());
  auto sent = send::sign_and_send(
      review(address("0x00000000000000000000000000000000000beef7"), 1000, {}), seed_.span());
  ASSERT_TRUE(sent) << sent.error().message();
  ASSERT_TRUE(send::follow_round(unix_seconds_now()));
  const auto first = record_of(sent->hash);
  ASSERT_EQ(first.state, activity::State::confirmed);
  ASSERT_TRUE(first.block_hash.has_value());
  EXPECT_FALSE(first.final);

  // Another block at the same height, without the transfer.
  call(url(), "evm_revert", {snapshot});
  call(url(), "evm_mine", Json::array());
  ASSERT_TRUE(send::follow_round(unix_seconds_now()));
  EXPECT_EQ(record_of(sent->hash).state, activity::State::pending);
  EXPECT_FALSE(record_of(sent->hash).block.has_value());

  // The same signed bytes land again, in a block of their own.
  call(url(), "eth_sendRawTransaction", {*first.raw});
  ASSERT_TRUE(send::follow_round(unix_seconds_now()));
  const auto again = record_of(sent->hash);
  EXPECT_EQ(again.state, activity::State::confirmed);
  EXPECT_NE(again.block_hash, first.block_hash);
  ASSERT_TRUE(send::follow_round(unix_seconds_now()));
  EXPECT_TRUE(record_of(sent->hash).final);
}

// The transfer is mined between the round's receipt read and its nonce read
// (held at a proxy meanwhile): the nonce has passed, yet it was not replaced.
TEST_F(EvmSendNode, MinedDuringTheRoundIsNotCalledReplaced) {
  test::PeerServer proxy({"node", kPeersDir + "/latency_proxy.mjs", "--target", url(), "--delay-ms",
                          "1500", "--delay-only", "eth_getTransactionCount", "--exit-with-stdin"});
  ASSERT_FALSE(proxy.url().empty()) << proxy.problem();
  testing_support::ScopedEnv endpoint{"KEELBOX_RPC_ETHEREUM", proxy.url()};
  call(url(), "evm_setAutomine", {false});
  auto sent = send::sign_and_send(
      review(address("0x00000000000000000000000000000000000beef6"), 1000, {}), seed_.span());
  ASSERT_TRUE(sent) << sent.error().message();

  std::thread round([] { (void)send::follow_round(unix_seconds_now()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  call(url(), "evm_mine", Json::array());
  call(url(), "evm_setAutomine", {true});
  round.join();

  auto all = activity::load_activity();
  ASSERT_TRUE(all && all->size() == 1);
  EXPECT_EQ(all->front().state, activity::State::confirmed);
}

// A clean refusal ends the attempt but stays in the record, with the node's
// words, and is neither followed nor a reason to warn.
TEST_F(EvmSendNode, ARefusedTransferIsKeptAsRefused) {
  const auto broke = account_address(3);
  call(url(), "hardhat_setBalance", {address_param(broke), "0x0"});
  auto pending = review(sender_, kEther, {});
  auto& tx = std::get<evm::EvmTransfer>(pending.transfer);
  tx.from = broke;
  tx.nonce = 0;
  pending.account = 3;
  auto sent = send::sign_and_send(pending, seed_.span());
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().message().starts_with("eth_sendRawTransaction: "));
  EXPECT_EQ(sent.error().message().find("may have been sent"), std::string::npos);
  auto recorded = activity::load_activity();
  ASSERT_TRUE(recorded && recorded->size() == 1);
  const auto& r = recorded->front();
  EXPECT_EQ(r.state, activity::State::refused);
  EXPECT_EQ(r.error, sent.error().message());
  EXPECT_FALSE(send::is_followed(r, unix_seconds_now()));
}

// What reaches the node and what comes back do not always match: a gateway
// that passed the transfer on answers 502; a client that sent it again after
// its connection died hears "known transaction"; a transfer whose nonce is
// taken may be the one holding it. None of these is a refusal.
TEST_F(EvmSendNode, AnswersThatAreNoRefusalKeepTheTransferFollowed) {
  test::PeerServer front(TOLLVANE_SOURCE_DIR "/tests/peers/misbehaving_server.py");
  ASSERT_FALSE(front.url().empty()) << front.problem();
  const std::string port = url().substr(url().rfind(':') + 1);
  const auto via = [&](const std::string& path) {
    return network_at("ethereum",
                      front.url() + path + "?port=" + port + "&method=eth_sendRawTransaction");
  };
  const auto recipient = address("0x00000000000000000000000000000000000beef8");
  const auto only_record = [](const std::string& id) {
    auto all = activity::load_activity();
    for (const auto& t : all.value_or(std::vector<activity::Transfer>{})) {
      if (t.id == id) return t;
    }
    return activity::Transfer{};
  };

  // 502 after the node took it: unclear, named, followed; and it landed.
  auto gateway = review(recipient, 1000, {});
  gateway.network = via("/gateway-502");
  auto sent = send::sign_and_send(gateway, seed_.span());
  ASSERT_FALSE(sent);
  auto all = activity::load_activity();
  ASSERT_TRUE(all && all->size() == 1);
  const auto unclear = all->front();
  EXPECT_EQ(sent.error().message(),
            "eth_sendRawTransaction: upstream request timeout \u2014 it may "
            "have been sent as " +
                unclear.id + "; check https://etherscan.io/tx/" + unclear.id +
                " before sending again");
  EXPECT_EQ(unclear.state, activity::State::unknown);
  EXPECT_TRUE(unclear.raw.has_value());
  EXPECT_TRUE(send::is_followed(unclear, unix_seconds_now()));
  EXPECT_TRUE(landed(unclear.id).is_object());

  // Sent twice while it waits in the pool: the second answer says it is known.
  call(url(), "evm_setAutomine", {false});
  auto twice = review(recipient, 2000, {});
  twice.network = via("/twice");
  auto known = send::sign_and_send(twice, seed_.span());
  ASSERT_TRUE(known) << known.error().message();
  EXPECT_EQ(only_record(known->hash).state, activity::State::pending);

  // Another transfer with the same nonce and lower fees: the node holds that
  // nonce with the one above, so this one's fate is not settled either.
  auto same_nonce = review(recipient, 3000, {});
  std::get<evm::EvmTransfer>(same_nonce.transfer).nonce =
      std::get<evm::EvmTransfer>(twice.transfer).nonce;
  auto taken = send::sign_and_send(same_nonce, seed_.span());
  call(url(), "evm_mine", Json::array());
  call(url(), "evm_setAutomine", {true});
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().message().find("may have been sent as"), std::string::npos)
      << taken.error().message();
  all = activity::load_activity();
  ASSERT_TRUE(all && all->size() == 3);
  EXPECT_EQ(all->back().state, activity::State::unknown);
  EXPECT_TRUE(landed(known->hash).is_object());
}

// A node on another chain behind the Ethereum record.
class EvmSendWrongChain : public HardhatSuite {
 protected:
  static void SetUpTestSuite() {
    if (peers_installed()) node_ = start_node(8453);
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  static inline test::PeerServer* node_ = nullptr;
};

TEST_F(EvmSendWrongChain, RefusesBeforeSigningAndSendsNothing) {
  ASSERT_FALSE(node_->url().empty()) << node_->problem();
  const std::string& url = node_->url();
  const auto sender = account_address(0);
  call(url, "hardhat_setBalance", {address_param(sender), quantity_param(kEther)});

  evm::EvmTransfer tx;
  tx.chain_id = 1;
  tx.max_fee_per_gas = 10'000'000'000;
  tx.max_priority_fee_per_gas = 1'000'000'000;
  tx.gas_limit = 21'000;
  tx.from = sender;
  tx.to = address("0x00000000000000000000000000000000000beef4");
  tx.value = 1;
  send::PendingSend pending;
  pending.network = network_at("ethereum", url);
  pending.transfer = tx;

  const Json block_before = call(url, "eth_blockNumber", Json::array());
  auto sent = send::sign_and_send(pending, seed_.span());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(),
            "RPC node reports chain id 8453, expected 1 for Ethereum. Refusing to continue.");
  EXPECT_EQ(call(url, "eth_blockNumber", Json::array()), block_before);
  EXPECT_EQ(must(get_nonce(pending.network, sender), "nonce"), u128{0});
}

// A chain from before EIP-1559: no base fee, so both caps are the gas price.
class EvmLegacyNode : public HardhatSuite {
 protected:
  static void SetUpTestSuite() {
    if (peers_installed()) node_ = start_node(56, /*legacy_fees=*/true);
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  static inline test::PeerServer* node_ = nullptr;
};

TEST_F(EvmLegacyNode, FeePlanUsesTheGasPrice) {
  ASSERT_FALSE(node_->url().empty()) << node_->problem();
  const auto network = network_at("bsc", node_->url());
  ASSERT_EQ(must(latest_base_fee(network), "base fee"), std::nullopt);
  const u128 price = quantity(call(node_->url(), "eth_gasPrice", Json::array()));

  const auto plan = plan_fees(network);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->max_fee_per_gas, price);
  EXPECT_EQ(plan->max_priority_fee_per_gas, price);
}

}  // namespace
}  // namespace tollvane::evm

// Reviews of a send against real nodes: the fee ceiling on OP-stack networks,
// which must include the L1 data fee, and the recipient checks, whose failure
// must show in the review instead of hiding a warning or ending it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "amount/amount.hpp"
#include "evm/abi.hpp"
#include "evm/reads.hpp"
#include "evm/transaction.hpp"
#include "keys/base58.hpp"
#include "keys/random.hpp"
#include "portfolio/settings.hpp"
#include "rpc/rpc_call.hpp"
#include "send/evm_review.hpp"
#include "send/max_sendable.hpp"
#include "send/solana_review.hpp"
#include "solana/programs.hpp"
#include "solana/reads.hpp"
#include "support/cheap_wallet.hpp"
#include "support/peer_server.hpp"
#include "support/solana_node.hpp"
#include "support/temp_wallet_env.hpp"
#include "support/test_token.hpp"
#include "support/vectors.hpp"

namespace tollvane::send {
namespace {

using testing_support::kAbandonEvm0;
using testing_support::kAbandonSol0;

const std::string kPeersDir = TOLLVANE_SOURCE_DIR "/tests/peers";
constexpr u128 kEther = 1'000'000'000'000'000'000;

// Setup steps either work or end the test with the reason.
template <typename T>
T must(Result<T> result, const std::string& what) {
  if (!result) throw std::runtime_error(what + ": " + result.error().message());
  return std::move(*result);
}

networks::Network network_at(const std::string& id, const std::string& url) {
  auto network = must(networks::find_network(id), id);
  network.rpc_url = url;
  return network;
}

const keys::AccountMeta kAccount{
    .index = 0, .name = "Main", .evm = kAbandonEvm0, .sol = kAbandonSol0};

// The port of a node's "http://127.0.0.1:<port>" address.
std::string port_of(const std::string& url) {
  return url.substr(url.rfind(':') + 1);
}

// The misbehaving server in front of a real node: `method` fails with
// `message` (spaces written as %20), everything else reaches the node.
std::string failing_one(const test::PeerServer& server, const std::string& node_url,
                        const std::string& method, const std::string& message) {
  return server.url() + "/fail-one?port=" + port_of(node_url) + "&method=" + method +
         "&message=" + message;
}

// A wallet of the test phrase in a data directory of its own, with one
// network's node at `rpc_url`: what max_sendable reads.
class WalletOn {
 public:
  WalletOn(const char* rpc_variable, const std::string& rpc_url) : rpc_(rpc_variable, rpc_url) {
    std::filesystem::create_directories(tmp_.path() / "stick");
    testing_support::make_cheap_wallet(tmp_.path() / "stick", "password");
  }

 private:
  testing_support::TempDir tmp_;
  testing_support::ScopedEnv home_{"KEELBOX_HOME", (tmp_.path() / "home").string()};
  testing_support::ScopedEnv rpc_;
};

// The page's test for a warning that needs an acknowledgement.
bool reads_as_hard(const std::string& warning) {
  static const std::regex hard("burn|lost forever|token contract itself", std::regex::icase);
  return std::regex_search(warning, hard);
}

// A node's error goes into the soft warnings as it is, unless it would make
// the page ask for an acknowledgement.
TEST(SoftWarnings, NeverReadAsHard) {
  const std::string withheld = "the node's error (withheld: it reads like a wallet warning)";
  const struct {
    const char* node_error;
    std::string reason;
  } cases[] = {
      {"eth_getCode: header not found", "eth_getCode: header not found"},
      {"getAccountInfo: HTTP 503", "getAccountInfo: HTTP 503"},
      {"eth_call: execution reverted: BURN paused", withheld},
      {"eth_call: funds are Lost Forever", withheld},
      {"eth_call: the token contract itself", withheld},
      {"eth_call: sunburnt", withheld},
  };
  for (const auto& c : cases) {
    const Error error(c.node_error);
    const std::string recipient = recipient_check_warning(error);
    const std::string l1_fee = l1_fee_warning(error);
    EXPECT_EQ(recipient, "Could not check the recipient: " + c.reason) << c.node_error;
    EXPECT_EQ(l1_fee, "Could not read the L1 data fee: " + c.reason +
                          ". The fee shown does not include it.")
        << c.node_error;
    EXPECT_FALSE(reads_as_hard(recipient)) << recipient;
    EXPECT_FALSE(reads_as_hard(l1_fee)) << l1_fee;
  }
}

// ---------------------------------------------------------------- EVM

bool hardhat_installed() {
  return std::filesystem::exists(kPeersDir + "/node_modules/hardhat");
}

// What the stand-in oracle charges: per byte of the size it is given for the
// upper bound, and per byte of the transaction it is given to price.
constexpr u128 kBoundPerByte = 1'000'000'000'000;  // 1000 gwei
constexpr u128 kPricePerByte = 3'000'000'000'000;  // 3000 gwei

std::string word16(u128 value) {
  std::string hex = evm::quantity_param(value).substr(2);
  return std::string(32 - hex.size(), '0') + hex;
}

// A stand-in for the gas price oracle, assembled by hand so no compiler is
// needed. Its answers depend on the argument, so a test can tell which call
// was made and with what:
//   getL1FeeUpperBound(size) (under `bound_selector`): size × kBoundPerByte
//   getL1Fee(data):  length of data × kPricePerByte + the first byte of data
//   anything else:   revert
// An oracle from before Fjord is this one with a selector nobody calls.
std::string oracle_code(const std::string& bound_selector = "f1c7a58b") {
  return "0x"
         "600035"  // 00 PUSH1 0 CALLDATALOAD
         "60e01c"  // 03 PUSH1 0xe0 SHR: the selector
         "8063" +  // 06 DUP1 PUSH4 <bound selector>
         bound_selector +
         "14601d57"    // 0c EQ PUSH1 0x1d JUMPI
         "6349948e0e"  // 10 PUSH4 getL1Fee
         "14603b57"    // 15 EQ PUSH1 0x3b JUMPI
         "600080fd"    // 19 PUSH1 0 DUP1 REVERT
         "5b600435"    // 1d JUMPDEST PUSH1 4 CALLDATALOAD: the size
         "6f" +        // 21 PUSH16 kBoundPerByte
         word16(kBoundPerByte) +
         "02"          // 32 MUL
         "600052"      // 33 PUSH1 0 MSTORE
         "60206000f3"  // 36 PUSH1 0x20 PUSH1 0 RETURN
         "5b602435"    // 3b JUMPDEST PUSH1 0x24 CALLDATALOAD: the length
         "6f" +        // 3f PUSH16 kPricePerByte
         word16(kPricePerByte) +
         "02"           // 50 MUL
         "6044356000"   // 51 PUSH1 0x44 CALLDATALOAD PUSH1 0
         "1a01"         // 56 BYTE ADD: + the first byte of the data
         "600052"       // 58 PUSH1 0 MSTORE
         "60206000f3";  // 5b PUSH1 0x20 PUSH1 0 RETURN
}

constexpr const char* kRevertingCode = "0x600080fd";  // PUSH1 0 DUP1 REVERT
constexpr const char* kPlainRecipient = "0x00000000000000000000000000000000000beef1";
constexpr const char* kContractRecipient = "0x000000000000000000000000000000000000c0de";

// One Hardhat node on Base's chain id for the suite, and the misbehaving
// server to put in front of it.
class EvmReviewNode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!hardhat_installed()) return;
    const auto log = std::filesystem::temp_directory_path() /
                     ("tollvane-review-node-" + std::to_string(::getpid()) + ".log");
    node_ = new test::PeerServer({"node", kPeersDir + "/evm_node.mjs", "--port", "0", "--chain-id",
                                  "8453", "--exit-with-stdin"},
                                 log.string());
    server_ = new test::PeerServer(kPeersDir + "/misbehaving_server.py");
  }
  static void TearDownTestSuite() {
    delete node_;
    delete server_;
    node_ = nullptr;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!hardhat_installed()) {
      GTEST_SKIP() << "the chain peers are not installed: run scripts/install-test-peers.sh";
    }
    ASSERT_FALSE(node_->url().empty()) << node_->problem();
    ASSERT_FALSE(server_->url().empty()) << server_->problem();
    base_ = network_at("base", node_->url());
    set_balance(100 * kEther);
    set_code(evm::address_param(evm::kGasPriceOracle), oracle_code());
    set_code(kContractRecipient, "0x00");  // STOP: takes any value
  }

  static Json call(const std::string& method, Json params) {
    return must(rpc::rpc_call(node_->url(), method, std::move(params)), method);
  }
  static void set_balance(u128 wei) {
    call("hardhat_setBalance", {kAbandonEvm0, evm::quantity_param(wei)});
  }
  static void set_code(const std::string& address, const std::string& code) {
    call("hardhat_setCode", {address, code});
  }

  static const evm::EvmTransfer& transfer(const Review& review) {
    return std::get<evm::EvmTransfer>(review.pending.transfer);
  }
  static u128 gas_cap(const Review& review) {
    return transfer(review).gas_limit * transfer(review).max_fee_per_gas;
  }
  static std::string up_to(u128 wei) { return "up to " + amount::format_amount(wei, 18); }

  static inline test::PeerServer* node_ = nullptr;
  static inline test::PeerServer* server_ = nullptr;
  networks::Network base_;
};

TEST_F(EvmReviewNode, FeeCeilingIncludesTheL1DataFee) {
  auto without_oracle = base_;
  without_oracle.l1_fee_oracle = false;
  const u128 none = 0;
  const struct {
    const char* what;
    std::string code;
    const networks::Network* network;
    // Per byte of the unsigned payload, and a fixed part.
    u128 per_byte;
    u128 fixed;
    // Why the fee cannot be read: nullptr when it can, "" for whatever the
    // node says to a getL1Fee call.
    const char* reason;
  } cases[] = {
      {"Fjord oracle: the upper bound for the size", oracle_code(), &base_, kBoundPerByte, none,
       nullptr},
      // An unsigned EIP-1559 payload starts with its type byte, 0x02.
      {"older oracle: the price of the bytes", oracle_code("00000000"), &base_, kPricePerByte, 0x02,
       nullptr},
      {"a network without the oracle is not asked", oracle_code(), &without_oracle, none, none,
       nullptr},
      {"an oracle that reverts", kRevertingCode, &base_, none, none, ""},
      {"no oracle at the address", "0x", &base_, none, none, "short ABI word"},
  };
  for (const auto& c : cases) {
    set_code(evm::address_param(evm::kGasPriceOracle), c.code);
    auto review = review_evm(*c.network, kAccount, kPlainRecipient, "0.25", std::nullopt);
    ASSERT_TRUE(review) << c.what << ": " << review.error().message();
    const auto payload = evm::unsigned_payload(transfer(*review));
    // Twice what the oracle asks today, as the max fee allows twice the base fee.
    EXPECT_EQ(review->text.fee,
              up_to(gas_cap(*review) + 2 * (payload.size() * c.per_byte + c.fixed)))
        << c.what;
    std::vector<std::string> warnings;
    if (c.reason != nullptr) {
      std::string reason = c.reason;
      if (reason.empty()) {
        auto direct = evm::eth_call(base_, evm::kGasPriceOracle, evm::l1_fee_call_data(payload));
        ASSERT_FALSE(direct) << c.what;
        reason = direct.error().message();
      }
      warnings.push_back("Could not read the L1 data fee: " + reason +
                         ". The fee shown does not include it.");
    }
    EXPECT_EQ(review->text.warnings, warnings) << c.what;
  }
}

// The balance must cover the amount, the gas and the L1 fee's ceiling
// together: a balance that covers only today's L1 fee, or none, is refused.
TEST_F(EvmReviewNode, BalanceMustCoverTheL1DataFeeToo) {
  const u128 amount = kEther / 2;
  const auto first =
      must(review_evm(base_, kAccount, kPlainRecipient, "0.5", std::nullopt), "review");
  const std::size_t size = evm::unsigned_payload(transfer(first)).size();
  const u128 need = amount + gas_cap(first) + 2 * size * kBoundPerByte;
  ASSERT_EQ(first.text.fee, up_to(gas_cap(first) + 2 * size * kBoundPerByte));

  set_balance(need);
  const auto exact = review_evm(base_, kAccount, kPlainRecipient, "0.5", std::nullopt);
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->text.fee, first.text.fee);

  for (const u128 balance :
       {need - 1, amount + gas_cap(first) + size * kBoundPerByte, amount + gas_cap(first)}) {
    set_balance(balance);
    const auto short_of_it = review_evm(base_, kAccount, kPlainRecipient, "0.5", std::nullopt);
    ASSERT_FALSE(short_of_it) << amount::format_amount(balance, 18);
    EXPECT_EQ(short_of_it.error().message(), "insufficient ETH for amount + fee: have " +
                                                 amount::format_amount(balance, 18) +
                                                 ", need up to " + amount::format_amount(need, 18));
  }
}

// "Max" on an OP-stack network: the largest amount the review accepts, one
// wei more is refused, whether the oracle prices the L1 fee or cannot. A
// token's max is its whole balance.
TEST_F(EvmReviewNode, MaxIsTheLargestAmountTheReviewAccepts) {
  WalletOn wallet("KEELBOX_RPC_BASE", node_->url());
  const u128 balance = 3 * kEther + 123'456'789;
  const struct {
    const char* what;
    std::string code;
    bool warned;  // the L1 fee could not be read
  } cases[] = {
      {"Fjord oracle", oracle_code(), false},
      {"older oracle", oracle_code("00000000"), false},
      {"oracle that reverts", kRevertingCode, true},
  };
  for (const auto& c : cases) {
    set_code(evm::address_param(evm::kGasPriceOracle), c.code);
    set_balance(balance);
    const auto max = max_sendable({.network = "base", .account = 0, .token = std::nullopt});
    ASSERT_TRUE(max) << c.what << ": " << max.error().message();
    EXPECT_EQ(max->symbol, "ETH") << c.what;
    const u128 wei = must(amount::parse_amount(max->amount, 18), max->amount);
    ASSERT_LT(wei, balance) << c.what;

    const auto all = review_evm(base_, kAccount, kPlainRecipient, max->amount, std::nullopt);
    ASSERT_TRUE(all) << c.what << ": " << all.error().message();
    EXPECT_EQ(all->text.warnings.size(), c.warned ? 1u : 0u) << c.what;
    const auto more = review_evm(base_, kAccount, kPlainRecipient,
                                 amount::format_amount(wei + 1, 18), std::nullopt);
    ASSERT_FALSE(more) << c.what;
    EXPECT_TRUE(more.error().message().starts_with("insufficient ETH for amount + fee: have "))
        << c.what << ": " << more.error().message();
  }

  set_code(evm::address_param(evm::kGasPriceOracle), oracle_code());
  set_balance(1'000);
  const auto nothing = max_sendable({.network = "base", .account = 0, .token = std::nullopt});
  ASSERT_TRUE(nothing) << nothing.error().message();
  EXPECT_EQ(nothing->amount, "0");

  std::string problem;
  const std::string token = test::deploy_test_token(node_->url(), kAbandonEvm0, "5001002", problem);
  ASSERT_FALSE(token.empty()) << problem;
  const auto tokens = max_sendable({.network = "base", .account = 0, .token = token});
  ASSERT_TRUE(tokens) << tokens.error().message();
  EXPECT_EQ(tokens->amount, "5.001002");
  EXPECT_EQ(tokens->symbol, "TUSD");
}

// A custom token's saved decimals scale the amount only when the chain still
// says the same. Max holds to the same rule.
TEST_F(EvmReviewNode, CustomTokenDecimalsMustMatchTheChain) {
  WalletOn wallet("KEELBOX_RPC_BASE", node_->url());
  std::string problem;
  const std::string token = test::deploy_test_token(node_->url(), kAbandonEvm0, "7000000", problem);
  ASSERT_FALSE(token.empty()) << problem;
  const auto no_decimals =
      must(keys::parse_evm_address(kContractRecipient), "contract without decimals()");
  const auto unreadable = evm::token_decimals(base_, no_decimals);
  ASSERT_FALSE(unreadable);

  const auto refused = [](int saved) {
    return "TUSD: the token's decimals on chain (6) differ from the saved ones (" +
           std::to_string(saved) + "); remove it and add it again";
  };
  const struct {
    const char* what;
    std::string address;
    std::uint8_t saved;
    std::string error;  // empty: a review of 2.5 tokens
  } cases[] = {
      {"saved as on chain", token, 6, ""},
      {"saved with more", token, 18, refused(18)},
      {"saved with fewer", token, 2, refused(2)},
      {"saved with none", token, 0, refused(0)},
      {"decimals() cannot be read", kContractRecipient, 6, unreadable.error().message()},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(portfolio::save_settings(
        {.tokens = {
             {.network = "base", .address = c.address, .symbol = "TUSD", .decimals = c.saved}}}));
    const auto review = review_evm(base_, kAccount, kPlainRecipient, "2.5", c.address);
    const auto max = max_sendable({.network = "base", .account = 0, .token = c.address});
    if (!c.error.empty()) {
      ASSERT_FALSE(review) << c.what;
      EXPECT_EQ(review.error().message(), c.error) << c.what;
      ASSERT_FALSE(max) << c.what;
      EXPECT_EQ(max.error().message(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(review) << c.what << ": " << review.error().message();
    EXPECT_EQ(review->text.amount, "2.5") << c.what;
    EXPECT_EQ(transfer(*review).data,
              evm::transfer_call_data(must(keys::parse_evm_address(kPlainRecipient), "recipient"),
                                      2'500'000))
        << c.what;
    ASSERT_TRUE(max) << c.what << ": " << max.error().message();
    EXPECT_EQ(max->amount, "7") << c.what;
  }
}

// The contract check of a native send: the real node's answer either way, and
// a node that fails the lookup, which leaves a warning saying so and an
// otherwise complete review.
TEST_F(EvmReviewNode, FailedContractCheckIsAWarning) {
  const std::string contract = "Recipient is a smart contract, not a regular wallet.";
  const struct {
    const char* what;
    std::string url;
    const char* to;
    std::vector<std::string> warnings;
  } cases[] = {
      {"plain address", node_->url(), kPlainRecipient, {}},
      {"contract", node_->url(), kContractRecipient, {contract}},
      {"lookup fails",
       failing_one(*server_, node_->url(), "eth_getCode", "header%20not%20found"),
       kContractRecipient,
       {"Could not check the recipient: eth_getCode: header not found"}},
      {"lookup fails with words of a hard warning",
       failing_one(*server_, node_->url(), "eth_getCode", "burn%20address%20lookup%20down"),
       kContractRecipient,
       {"Could not check the recipient: the node's error (withheld: it reads like a wallet "
        "warning)"}},
  };
  for (const auto& c : cases) {
    auto review = review_evm(network_at("base", c.url), kAccount, c.to, "0.25", std::nullopt);
    ASSERT_TRUE(review) << c.what << ": " << review.error().message();
    EXPECT_EQ(review->text.warnings, c.warnings) << c.what;
    const std::size_t size = evm::unsigned_payload(transfer(*review)).size();
    EXPECT_EQ(review->text.fee, up_to(gas_cap(*review) + 2 * size * kBoundPerByte)) << c.what;
    EXPECT_EQ(transfer(*review).value, kEther / 4) << c.what;
  }
}

// ---------------------------------------------------------------- Solana

keys::SolAddress fresh_address() {
  keys::SolAddress out;
  keys::random_fill(out);
  return out;
}

class SolanaReviewNode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::SolanaNode::available()) return;
    node_ = std::make_unique<test::SolanaNode>("mainnet-beta");
    server_ = std::make_unique<test::PeerServer>(kPeersDir + "/misbehaving_server.py");
  }
  static void TearDownTestSuite() {
    node_.reset();
    server_.reset();
  }
  void SetUp() override {
    if (!test::SolanaNode::available()) {
      GTEST_SKIP() << "run scripts/install-test-peers.sh for the LiteSVM node";
    }
    ASSERT_FALSE(node_->url().empty()) << node_->problem();
    ASSERT_FALSE(server_->url().empty()) << server_->problem();
    const auto funded = node_->airdrop(kAbandonSol0, 2'000'000'000);
    ASSERT_TRUE(funded) << funded.error().message();
  }

  static inline std::unique_ptr<test::SolanaNode> node_;
  static inline std::unique_ptr<test::PeerServer> server_;
};

// An existing recipient, a new one, and one the node cannot look up: the
// failed lookup is a warning, and the rent minimum of a new account, which
// needs the lookup, is left to the node.
TEST_F(SolanaReviewNode, FailedAccountLookupIsAWarning) {
  const std::string existing = keys::to_base58(fresh_address());
  const auto funded = node_->airdrop(existing, 1'000'000'000);
  ASSERT_TRUE(funded) << funded.error().message();
  const std::string new_account =
      "First transfer to this address (account does not exist on-chain yet).";
  const std::string failing =
      failing_one(*server_, node_->url(), "getAccountInfo", "node%20is%20behind");

  const struct {
    const char* what;
    std::string url;
    std::string to;
    const char* amount;
    std::vector<std::string> warnings;
    const char* error;  // nullptr: a review
  } cases[] = {
      {"existing account", node_->url(), existing, "0.0005", {}, nullptr},
      {"new account at the rent minimum",
       node_->url(),
       keys::to_base58(fresh_address()),
       "0.00089088",
       {new_account},
       nullptr},
      {"new account below the rent minimum",
       node_->url(),
       keys::to_base58(fresh_address()),
       "0.0005",
       {},
       "new accounts need at least 0.00089088 SOL"},
      {"lookup fails",
       failing,
       keys::to_base58(fresh_address()),
       "0.0005",
       {"Could not check the recipient: getAccountInfo: node is behind"},
       nullptr},
      {"lookup fails with words of a hard warning",
       failing_one(*server_, node_->url(), "getAccountInfo", "funds%20LOST%20FOREVER"),
       keys::to_base58(fresh_address()),
       "0.0005",
       {"Could not check the recipient: the node's error (withheld: it reads like a wallet "
        "warning)"},
       nullptr},
  };
  for (const auto& c : cases) {
    auto review = review_solana(network_at("solana", c.url), kAccount, c.to, c.amount);
    if (c.error != nullptr) {
      ASSERT_FALSE(review) << c.what;
      EXPECT_EQ(review.error().message(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(review) << c.what << ": " << review.error().message();
    EXPECT_EQ(review->text.warnings, c.warnings) << c.what;
    EXPECT_EQ(review->text.amount, c.amount) << c.what;
    EXPECT_EQ(review->text.fee, "0.000005") << c.what;
    const auto& transfer = std::get<solana::SolanaTransfer>(review->pending.transfer);
    EXPECT_EQ(keys::to_base58(transfer.to), c.to) << c.what;
  }
}

// SOL sent to an account a program keeps can only be moved by that program:
// each such recipient gets a warning the page makes the user acknowledge. A
// reply that cannot be read says the check was not made.
TEST_F(SolanaReviewNode, SolToAnAccountOfAProgramIsAHardWarning) {
  const auto made = [&](const char* method, Json args, const char* member) {
    return must(node_->call(method, Json::array({std::move(args)})), method)[member]
        .get<std::string>();
  };
  const std::string wallet = keys::to_base58(fresh_address());
  ASSERT_TRUE(node_->airdrop(wallet, 1'000'000'000));
  const std::string mint = made("testing_createMint", {{"decimals", 6}}, "mint");
  const std::string token_account = made(
      "testing_setTokenAccount",
      {{"owner", keys::to_base58(fresh_address())}, {"mint", mint}, {"amount", "5"}}, "address");
  // Token-2022 layouts past the base, made by the program itself.
  const std::string mint_2022 =
      made("testing_createMint", {{"decimals", 2}, {"nonTransferable", true}}, "mint");
  const std::string token_account_2022 =
      made("testing_setTokenAccount",
           {{"owner", keys::to_base58(fresh_address())}, {"mint", mint_2022}, {"amount", "0"}},
           "address");
  // An account of `size` zero bytes.
  const auto placed = [&](const std::string_view owner, std::size_t size) {
    const std::string address = keys::to_base58(fresh_address());
    const char* tail[] = {"", "AA==", "AAA="};
    must(node_->call("testing_setAccount",
                     Json::array({{{"address", address},
                                   {"lamports", 10'000'000},
                                   {"owner", owner},
                                   {"data", std::string(size / 3 * 4, 'A') + tail[size % 3]}}})),
         "testing_setAccount");
    return address;
  };
  const std::string multisig = placed(solana::kTokenProgram, 355);
  const std::string stake_like = placed("Stake11111111111111111111111111111111111111", 200);
  const std::string nonce_like = placed(solana::kSystemProgram, 80);

  const std::string token_warning =
      "Recipient is a token account, not a wallet. SOL sent there is lost forever.";
  const std::string mint_warning =
      "Recipient is a token mint, not a wallet. SOL sent there is lost forever.";
  const std::string program_warning =
      "Recipient is owned by a program, not a wallet. SOL sent there may be lost forever.";
  const auto answered = [&](const char* result) {
    return server_->url() + "/answer-one?port=" + port_of(node_->url()) +
           "&method=getAccountInfo&result=" + result;
  };
  const struct {
    const char* what;
    std::string url;
    std::string to;
    std::vector<std::string> warnings;
  } cases[] = {
      {"wallet", node_->url(), wallet, {}},
      {"system account with data", node_->url(), nonce_like, {}},
      {"token account", node_->url(), token_account, {token_warning}},
      {"mint", node_->url(), mint, {mint_warning}},
      {"Token-2022 account with extensions", node_->url(), token_account_2022, {token_warning}},
      {"Token-2022 mint with extensions", node_->url(), mint_2022, {mint_warning}},
      {"token program multisig", node_->url(), multisig, {program_warning}},
      {"another program's account", node_->url(), stake_like, {program_warning}},
      {"a program itself", node_->url(), std::string(solana::kTokenProgram), {program_warning}},
      {"no account",
       node_->url(),
       keys::to_base58(fresh_address()),
       {"First transfer to this address (account does not exist on-chain yet)."}},
      {"reply without an owner",
       answered("%7B%22value%22:%7B%22lamports%22:1,%22data%22:%5B%22%22,%22base64%22%5D,"
                "%22executable%22:false%7D%7D"),
       token_account,
       {"Could not check the recipient: bad getAccountInfo response"}},
      {"reply that is not an object",
       answered("5"),
       mint,
       {"Could not check the recipient: bad getAccountInfo response"}},
  };
  for (const auto& c : cases) {
    auto review = review_solana(network_at("solana", c.url), kAccount, c.to, "0.001");
    ASSERT_TRUE(review) << c.what << ": " << review.error().message();
    EXPECT_EQ(review->text.warnings, c.warnings) << c.what;
    for (const auto& warning : c.warnings) {
      EXPECT_EQ(reads_as_hard(warning), warning.find("not a wallet") != std::string::npos)
          << c.what;
    }
  }
}

// "Max" on Solana leaves the fee of one signature, and the review takes all
// of it; tokens are not sent yet.
TEST_F(SolanaReviewNode, MaxLeavesTheSignatureFee) {
  WalletOn wallet("KEELBOX_RPC_SOLANA", node_->url());
  const std::string existing = keys::to_base58(fresh_address());
  ASSERT_TRUE(node_->airdrop(existing, 1'000'000'000));
  const auto balance = must(solana::get_balance(node_->url(), kAbandonSol0), "balance");

  const auto max = max_sendable({.network = "solana", .account = 0, .token = std::nullopt});
  ASSERT_TRUE(max) << max.error().message();
  EXPECT_EQ(max->symbol, "SOL");
  EXPECT_EQ(max->amount, amount::format_amount(balance - 5'000, 9));
  const auto network = network_at("solana", node_->url());
  const auto all = review_solana(network, kAccount, existing, max->amount);
  ASSERT_TRUE(all) << all.error().message();
  const auto more =
      review_solana(network, kAccount, existing, amount::format_amount(balance - 4'999, 9));
  ASSERT_FALSE(more);
  EXPECT_TRUE(more.error().message().starts_with("insufficient SOL: have "))
      << more.error().message();

  const auto token =
      max_sendable({.network = "solana", .account = 0, .token = std::string(kAbandonSol0)});
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(), "no token mint at that address on Solana");
}

}  // namespace
}  // namespace tollvane::send

namespace tollvane::send {
namespace {

TEST(PayTwiceWarning, NamesTheNewestTransferStillWaiting) {
  constexpr std::uint64_t now = 1'800'000'000;
  const auto made = [](std::string id, std::uint64_t age, activity::State state) {
    return activity::Transfer{
        .network = "base", .id = std::move(id), .time = now - age, .state = state};
  };
  using enum activity::State;
  const std::string hash = "0x7f3a9c0000000000000000000000000000000000000000000000000000001234";
  const struct {
    std::vector<activity::Transfer> transfers;
    const char* expected;  // nullptr: no warning
  } cases[] = {
      {{}, nullptr},
      // In a block, final or not, or refused outright: nothing can land twice.
      {{made(hash, 5, confirmed), made(hash, 5, failed), made(hash, 5, refused)}, nullptr},
      // Found replaced or expired, but followed a while longer: it may yet have landed.
      {{made("0xgone", 5, replaced)}, "(0xgone, 5 s ago)"},
      {{made("5gone", 5, expired)}, "(5gone, 5 s ago)"},
      {{made("0xgone", 11 * 60, replaced), made("5gone", 11 * 60, expired)}, nullptr},
      {{made(hash, 30, pending)}, "(0x7f3a9c\u20261234, 30 s ago)"},
      {{made("5sig", 7200, unknown)}, "(5sig, 2 h ago)"},
      {{made("0xold", 600, pending), made("0xnew", 90, unknown), made("0xdone", 10, confirmed)},
       "(0xnew, 1 min ago)"},
      {{made(hash, 24 * 3600, pending)}, nullptr},  // no longer followed
  };
  for (const auto& c : cases) {
    const auto warning = pay_twice_warning(c.transfers, now);
    if (c.expected == nullptr) {
      EXPECT_FALSE(warning) << *warning;
      continue;
    }
    ASSERT_TRUE(warning) << c.expected;
    EXPECT_EQ(*warning, std::string("An earlier transfer from this account ") + c.expected +
                            " is not confirmed yet. Sending again may pay twice. Speed up, "
                            "cancel or broadcast it again from Activity.");
  }
}

// ---------------------------------------------------------------- several failures

// When several reads of a review fail, the one reported is the first in the
// review's own order: chain id, nonce, gas estimate, fees, balance; a token's
// symbol before all of them. A failed contract check only warns.
class ReviewFailureOrder : public test::MisbehavingServerTest {};

TEST_F(ReviewFailureOrder, TheFirstFailureInReviewOrderIsReported) {
  const std::string chain = "eth_chainId=0x2&";
  const std::string nonce = "eth_getTransactionCount=null&";
  const std::string gas = "eth_estimateGas=7&";
  const std::string fees = "eth_getBlockByNumber=%7B%22baseFeePerGas%22:8%7D&";
  const std::string balance = "eth_getBalance=9";
  const std::string wrong_chain =
      "RPC node reports chain id 2, expected 1 for Ethereum. Refusing to continue.";
  const struct {
    std::string answers;
    std::optional<std::string_view> token;
    std::string error;
  } cases[] = {
      {chain + nonce + gas + fees + balance, std::nullopt, wrong_chain},
      {nonce + gas + fees + balance, std::nullopt, "expected hex quantity, got null"},
      {gas + fees + balance, std::nullopt, "expected hex quantity, got 7"},
      {fees + balance, std::nullopt, "expected hex quantity, got 8"},
      {balance, std::nullopt, "expected hex quantity, got 9"},
      {"eth_getCode=null&" + chain, std::nullopt, wrong_chain},
      // A token the list does not know is asked for its symbol first.
      {"eth_call=null&" + chain + balance, "0x2222222222222222222222222222222222222222",
       "expected hex data"},
  };
  for (const auto& c : cases) {
    auto network = must(networks::find_network("ethereum"), "ethereum");
    network.rpc_url = server_->url() + "/evm-answers?" + c.answers;
    const auto review = review_evm(network, kAccount, "0x1111111111111111111111111111111111111111",
                                   "0.001", c.token);
    ASSERT_FALSE(review) << c.answers;
    EXPECT_EQ(review.error().message(), c.error) << c.answers;
  }
}

// A Solana review judges the cluster before the request itself, then the
// recipient lookup and the blockhash, whichever of them failed.
TEST_F(ReviewFailureOrder, SolanaJudgesTheClusterFirst) {
  // A mainnet node whose blockhash the devnet row may not use.
  const std::string node = server_->url() + "/solana-null-signature";
  const std::string devnet_refused =
      "RPC node is on a different Solana cluster than Solana Devnet. Refusing to continue.";
  const struct {
    const char* network;
    const char* amount;
    std::string error;
  } cases[] = {
      {"solana-devnet", "abc", devnet_refused},
      {"solana-devnet", "0.5", devnet_refused},
      {"solana", "abc", "invalid amount: abc"},
      // getAccountInfo fails (the warning), then getLatestBlockhash answers,
      // then getFeeForMessage fails.
      {"solana", "0.5", "getFeeForMessage: Method not found"},
  };
  for (const auto& c : cases) {
    auto network = must(networks::find_network(c.network), c.network);
    network.rpc_url = node;
    const auto review =
        review_solana(network, kAccount, keys::to_base58(fresh_address()), c.amount);
    ASSERT_FALSE(review) << c.network << " " << c.amount;
    EXPECT_EQ(review.error().message(), c.error) << c.network << " " << c.amount;
  }
}

}  // namespace
}  // namespace tollvane::send

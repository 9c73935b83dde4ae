/*
 * Checks how a replacement fee is raised and which saved transfers review_replacement turns away
 * without asking a node. The fixture signs a real transfer and builds the saved record from it, so
 * record, account, network and signed bytes agree at first. The tests then change one of them at a
 * time and compare the message. The endpoint has no listener, so a network error means that every
 * local check was passed.
 */
#include "send/replacement_review.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/hex.hpp"
#include "evm/transaction.hpp"
#include "keys/bip32.hpp"
#include "support/vectors.hpp"

namespace tollvane::send {
namespace {

using activity::State;
using activity::Transfer;
using testing_support::abandon_seed;
using testing_support::kAbandonEvm0;
using testing_support::kAbandonEvm1;
using testing_support::kAbandonSol0;

TEST(ReplacementFee, RaisedByAtLeastTheTenPercentNodesRequire) {
  // A tenth is added and any fraction rounds up, so 1 becomes 2 (from 1.1). Zero stays zero, and
  // the largest value stays as it is instead of wrapping round to a small fee.
  const struct {
    u128 fee;
    u128 raised;
  } cases[] = {
      {0, 0},
      {1, 2},
      {10, 11},
      {15, 17},  // 16.5 rounds up
      {2'000'000'000, 2'200'000'000},
      {kU128Max, kU128Max},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raised_fee(c.fee), c.raised) << u128_to_decimal(c.fee);
  }
}

// Refusals that need no node: the endpoint is never reached.
class ReplacementRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    auto network = networks::find_network("ethereum");
    ASSERT_TRUE(network);
    network_ = *network;
    network_.rpc_url = "http://127.0.0.1:9/";  // nothing listens there
    evm::EvmTransfer tx{.chain_id = 1,
                        .nonce = 7,
                        .max_priority_fee_per_gas = 1'000'000'000,
                        .max_fee_per_gas = 3'000'000'000,
                        .gas_limit = 21'000};
    auto from = keys::parse_evm_address(kAbandonEvm0);
    ASSERT_TRUE(from);
    tx.from = *from;
    tx.to = *from;
    tx.value = 1;
    const auto seed = abandon_seed();
    // The key of account 0, whose address is the sender set above. The record below names the same
    // address.
    auto key = keys::derive_evm_key(seed.span(), 0);
    ASSERT_TRUE(key);
    auto raw = evm::sign_transfer(tx, *key);
    ASSERT_TRUE(raw);
    // The id is the hash of the signed bytes and the nonce is the signed one as decimal text.
    // Changing either alone makes the record disagree with its bytes.
    original_ = Transfer{.network = "ethereum",
                         .from = kAbandonEvm0,
                         .nonce = "7",
                         .id = evm::transaction_hash(*raw),
                         .state = State::pending,
                         .raw = "0x" + to_hex(*raw)};
  }

  // An accepted transfer comes back as "reviewed", so a refusal that fails to happen shows up as a
  // wrong message and not as a crash.
  std::string refusal(const Transfer& t, const keys::AccountMeta& account,
                      const networks::Network& network) const {
    auto review = review_replacement(network, account, t, Replacement::cancel);
    return review ? "reviewed" : review.error().message();
  }

  networks::Network network_;
  keys::AccountMeta account_{
      .index = 0, .name = "Account 1", .evm = kAbandonEvm0, .sol = kAbandonSol0};
  Transfer original_;
};

TEST_F(ReplacementRefusal, EveryRefusalBeforeAnyRead) {
  const std::string mismatch = "the saved transfer does not match its signed bytes";
  const std::string not_open =
      "only a pending transfer, or one whose outcome is unknown, can be sped up or cancelled";
  auto solana = networks::find_network("solana");
  ASSERT_TRUE(solana);
  Transfer confirmed = original_, failed = original_, replaced = original_, refused = original_;
  confirmed.state = State::confirmed;
  failed.state = State::failed;
  replaced.state = State::replaced;
  refused.state = State::refused;
  Transfer no_bytes = original_;
  no_bytes.raw.reset();
  Transfer other_id = original_;
  // Swaps the last digit for one that is sure to differ and is still valid hex, so only the
  // comparison with the hash can fail.
  other_id.id.back() = other_id.id.back() == '0' ? '1' : '0';
  Transfer other_nonce = original_;
  other_nonce.nonce = "8";
  Transfer not_hex = original_;
  // Drops the "0x" and keeps the bytes; the prefix is required.
  not_hex.raw = original_.raw->substr(2);
  keys::AccountMeta other_account = account_;
  other_account.evm = kAbandonEvm1;
  networks::Network other_chain = network_;
  // The signed bytes name chain 1, so the same transfer cannot be replaced on this network.
  other_chain.chain_id = 8453;
  // The rows refer to the objects above and do not copy them, so those must outlive the table.
  const struct {
    const char* why;
    const Transfer& transfer;
    const keys::AccountMeta& account;
    const networks::Network& network;
    std::string message;
  } cases[] = {
      {"a Solana transfer", original_, account_, *solana,
       "only transfers on EVM networks can be sped up or cancelled"},
      {"confirmed", confirmed, account_, network_, not_open},
      {"failed", failed, account_, network_, not_open},
      {"replaced", replaced, account_, network_, not_open},
      {"refused", refused, account_, network_, not_open},
      {"no signed bytes", no_bytes, account_, network_,
       "this transfer's signed bytes were not kept; it cannot be sped up or cancelled"},
      {"bytes of another id", other_id, account_, network_, mismatch},
      {"another nonce on record", other_nonce, account_, network_, mismatch},
      {"bytes without 0x", not_hex, account_, network_, mismatch},
      {"another account", original_, other_account, network_, mismatch},
      {"another chain", original_, account_, other_chain, mismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.transfer, c.account, c.network), c.message) << c.why;
  }
  // Upper-case ids and the unknown state pass these checks and reach the node.
  Transfer upper = original_;
  upper.state = State::unknown;
  for (auto& ch : upper.id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Upper-casing also turned the "0x" prefix into "0X"; this puts the small x back, so that only
  // the hex digits differ in case.
  upper.id[1] = 'x';
  // The chain id is the first thing asked of the node, so its failure marks the end of the local
  // checks.
  EXPECT_TRUE(refusal(upper, account_, network_).starts_with("eth_chainId: network error"))
      << refusal(upper, account_, network_);
}

}  // namespace
}  // namespace tollvane::send

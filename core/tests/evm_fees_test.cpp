// The fee plan against replies a local node never gives: a node without a tip
// method, a broken tip, a base fee at the top of the range, failing reads.
// Real nodes are in evm_send_node_test.cpp.

#include <gtest/gtest.h>

#include "evm/fees.hpp"
#include "evm/reads.hpp"
#include "support/peer_server.hpp"

namespace tollvane::evm {
namespace {

class EvmFees : public test::MisbehavingServerTest {
 protected:
  static networks::Network at(const std::string& path) {
    networks::Network network;
    network.id = "ethereum";
    network.name = "Ethereum";
    network.chain_id = 1;
    network.rpc_url = server_->url() + path;
    return network;
  }
};

constexpr u128 kGwei = 1'000'000'000;

TEST_F(EvmFees, AnyFailedTipReadFallsBackToOneAndAHalfGwei) {
  for (const char* path : {"/fees-no-tip", "/fees-bad-tip", "/fees-tip-http-503"}) {
    const auto network = at(path);
    ASSERT_FALSE(max_priority_fee(network)) << path << ": the tip read must fail here";
    const auto plan = plan_fees(network);
    ASSERT_TRUE(plan) << path << ": " << plan.error().message();
    EXPECT_EQ(plan->max_priority_fee_per_gas, kFallbackPriorityFee) << path;
    EXPECT_EQ(plan->max_fee_per_gas, 2 * kGwei + kFallbackPriorityFee) << path;
  }
}

TEST_F(EvmFees, MaxFeeSaturatesAtTheTop) {
  const auto plan = plan_fees(at("/fees-max-base"));
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->max_fee_per_gas, kU128Max);
  EXPECT_EQ(plan->max_priority_fee_per_gas, 1u);
}

// A failed base fee or gas price read ends the plan with that read's error.
TEST_F(EvmFees, FailedBlockOrGasPriceReadFails) {
  const auto broken_block = at("/http-500-html");
  const auto block_error = latest_base_fee(broken_block);
  ASSERT_FALSE(block_error);
  const auto plan = plan_fees(broken_block);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), block_error.error());

  const auto no_price = at("/fees-legacy-no-price");
  const auto legacy = plan_fees(no_price);
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error().message(), "eth_gasPrice: Method not found");
}

}  // namespace
}  // namespace tollvane::evm

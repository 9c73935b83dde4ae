// The gas limit and fee caps chosen when a send is prepared.

#include "evm/fees.hpp"

#include "evm/reads.hpp"
#include "evm/requests.hpp"

namespace tollvane::evm {
namespace {

// How far above today's price a fee cap reaches.
constexpr u128 kFeeAllowance = 2;

}  // namespace

u128 saturating_add(u128 a, u128 b) noexcept {
  return a > kU128Max - b ? kU128Max : a + b;
}

u128 saturating_mul(u128 a, u128 b) noexcept {
  if (a == 0 || b == 0) return 0;
  return a > kU128Max / b ? kU128Max : a * b;
}

FeeCeiling fee_ceiling(const networks::Network& network, const EvmTransfer& tx) {
  FeeCeiling ceiling{.wei = saturating_mul(tx.gas_limit, tx.max_fee_per_gas), .l1_fee_unread = {}};
  if (!network.l1_fee_oracle) return ceiling;
  if (auto l1_fee = l1_data_fee(network, unsigned_payload(tx))) {
    // The L1 price moves while the review waits and until inclusion: the
    // same allowance the base fee gets.
    ceiling.wei = saturating_add(ceiling.wei, saturating_mul(kFeeAllowance, *l1_fee));
  } else {
    ceiling.l1_fee_unread = std::move(l1_fee).error();
  }
  return ceiling;
}

u128 gas_limit_for(u128 estimate, bool data_empty) noexcept {
  if (estimate == kPlainTransferGas && data_empty) return estimate;
  return saturating_mul(estimate, 12) / 10;
}

FeeReads::FeeReads(rpc::CallSet& calls, const networks::Network& network)
    : block_(calls.add(network.rpc_url, requests::latest_block())),
      tip_(calls.add(network.rpc_url, requests::max_priority_fee())),
      price_(calls.add(network.rpc_url, requests::gas_price())) {}

Result<FeePlan> FeeReads::plan(rpc::CallSet& calls) const {
  auto base_fee = from_reply::base_fee(calls.take(block_));
  auto tip = from_reply::quantity(calls.take(tip_));
  auto price = from_reply::quantity(calls.take(price_));
  if (!base_fee) return fail(std::move(base_fee).error());
  if (*base_fee) {
    // A node that cannot suggest a tip still gets a transaction that lands.
    const u128 priority = tip.value_or(kFallbackPriorityFee);
    return FeePlan{
        .max_fee_per_gas = saturating_add(saturating_mul(kFeeAllowance, **base_fee), priority),
        .max_priority_fee_per_gas = priority};
  }
  if (!price) return fail(std::move(price).error());
  return FeePlan{.max_fee_per_gas = *price, .max_priority_fee_per_gas = *price};
}

Result<FeePlan> plan_fees(const networks::Network& network) {
  rpc::CallSet calls;
  const FeeReads reads(calls, network);
  calls.send();
  return reads.plan(calls);
}

}  // namespace tollvane::evm

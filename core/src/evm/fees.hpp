#pragma once
// The gas limit and fee caps chosen when a send is prepared, and the
// saturating arithmetic the balance checks use.

#include <cstddef>
#include <optional>

#include "amount/u128.hpp"
#include "base/error.hpp"
#include "evm/transaction.hpp"
#include "networks/network.hpp"
#include "rpc/batch_call.hpp"

namespace tollvane::evm {

// The gas of a transfer of the coin with no call data.
inline constexpr u128 kPlainTransferGas = 21'000;

// 21000 stays 21000 for a plain transfer; anything else gets a 20 % margin.
[[nodiscard]] u128 gas_limit_for(u128 estimate, bool data_empty) noexcept;

struct FeePlan {
  u128 max_fee_per_gas = 0;
  u128 max_priority_fee_per_gas = 0;
};

inline constexpr u128 kFallbackPriorityFee = 1'500'000'000;  // 1.5 gwei

// With a base fee B: priority P from the node (1.5 gwei if that call fails),
// max fee 2B + P. Without one: both caps are the gas price. Its three reads
// (block, tip, gas price) go out together.
[[nodiscard]] Result<FeePlan> plan_fees(const networks::Network& network);

// plan_fees with its reads made among other calls: the constructor adds them
// to `calls`, plan() reads their outcomes once the set has been sent.
class FeeReads {
 public:
  FeeReads(rpc::CallSet& calls, const networks::Network& network);
  [[nodiscard]] Result<FeePlan> plan(rpc::CallSet& calls) const;

 private:
  std::size_t block_;
  std::size_t tip_;
  std::size_t price_;
};

// The most a transfer can cost in fees: its gas limit times its max fee, plus
// twice the L1 data fee the oracle asks today on networks that charge one, as
// the max fee allows twice the base fee. A fee the oracle would not give is
// left out and its reason kept, so the caller can say the ceiling is not one.
struct FeeCeiling {
  u128 wei = 0;
  std::optional<Error> l1_fee_unread;
};
[[nodiscard]] FeeCeiling fee_ceiling(const networks::Network& network, const EvmTransfer& tx);

[[nodiscard]] u128 saturating_add(u128 a, u128 b) noexcept;
[[nodiscard]] u128 saturating_mul(u128 a, u128 b) noexcept;

}  // namespace tollvane::evm

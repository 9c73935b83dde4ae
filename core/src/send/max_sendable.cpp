/*
 * Works out how much of a coin or token an account can send at most. The entry point resolves the
 * sender, then branches on the chain kind and on whether a token was chosen. The EVM paths queue
 * their reads in one CallSet, send it once and then take the replies; the native Solana path needs
 * only a balance. Native amounts have the fee held back, while an EVM token's balance is returned
 * whole because gas is paid in the native coin.
 */
#include "send/max_sendable.hpp"

#include "amount/amount.hpp"
#include "evm/fees.hpp"
#include "evm/reads.hpp"
#include "evm/requests.hpp"
#include "keys/address.hpp"
#include "rpc/batch_call.hpp"
#include "send/evm_token_asset.hpp"
#include "send/review.hpp"
#include "send/solana_token_review.hpp"
#include "solana/reads.hpp"

namespace tollvane::send {

namespace {

constexpr std::uint64_t kLamportsPerSignature = 5'000;

// The value with as many bytes as `balance`, each 0xff: no amount up to the
// balance makes a payload longer or dearer to post on L1.
u128 widest_value_up_to(u128 balance) {
  // One 0xff is shifted in for each byte of the balance: 300 (0x12c) takes two rounds and gives
  // 0xffff, or 65535. A zero balance gives 0.
  u128 widest = 0;
  for (u128 rest = balance; rest != 0; rest >>= 8) widest = (widest << 8) | 0xff;
  return widest;
}

Result<MaxSendable> evm_max(const networks::Network& network, const keys::AccountMeta& account,
                            std::optional<std::string_view> token) {
  auto from = keys::parse_evm_address(account.evm);
  if (!from) return fail(std::move(from).error());
  if (token) {
    auto contract = keys::parse_evm_address(*token);
    if (!contract) return fail(std::move(contract).error());
    rpc::CallSet calls;
    const TokenAssetReads asset_reads(calls, network, *contract);
    const auto balance_read =
        calls.add(network.rpc_url, evm::requests::token_balance_of(*contract, *from));
    calls.send();
    // Judged before the balance, so a custom token whose decimals disagree with the chain fails
    // here and no amount is scaled with them.
    auto asset = asset_reads.asset(calls);
    if (!asset) return fail(std::move(asset).error());
    auto balance = evm::from_reply::word(calls.take(balance_read));
    if (!balance) return fail(std::move(balance).error());
    return MaxSendable{amount::format_amount(*balance, asset->decimals), asset->symbol};
  }

  rpc::CallSet calls;
  const auto balance_read = calls.add(network.rpc_url, evm::requests::balance(*from));
  const auto nonce_read = calls.add(network.rpc_url, evm::requests::nonce(*from));
  // A plain transfer's gas, as the node estimates it for one.
  const auto estimate_read =
      calls.add(network.rpc_url, evm::requests::estimate_gas(*from, *from, 0, {}));
  // Adds its own reads to the same set, so it has to be built before send() and asked for its plan
  // after it.
  const evm::FeeReads fee_reads(calls, network);
  calls.send();
  auto balance = evm::from_reply::quantity(calls.take(balance_read));
  if (!balance) return fail(std::move(balance).error());
  auto nonce = evm::from_reply::quantity(calls.take(nonce_read));
  if (!nonce) return fail(std::move(nonce).error());
  auto estimate = evm::from_reply::quantity(calls.take(estimate_read));
  if (!estimate) return fail(std::move(estimate).error());
  auto fees = fee_reads.plan(calls);
  if (!fees) return fail(std::move(fees).error());
  // The transfer the review would build for the largest amount, but with the
  // widest value, so the L1 fee read for it covers any amount.
  const evm::EvmTransfer widest{
      .chain_id = network.chain_id,
      .nonce = *nonce,
      .max_priority_fee_per_gas = fees->max_priority_fee_per_gas,
      .max_fee_per_gas = fees->max_fee_per_gas,
      .gas_limit = evm::gas_limit_for(*estimate, true),
      .from = *from,
      .to = *from,
      .value = widest_value_up_to(*balance),
  };
  const u128 fee = evm::fee_ceiling(network, widest).wei;
  // The values are unsigned, so the comparison keeps the subtraction from wrapping: a balance of
  // 300 with a fee of 100 leaves 200, and with a fee of 300 or more leaves 0.
  const u128 left = *balance > fee ? *balance - fee : 0;
  return MaxSendable{amount::format_amount(left, network.decimals), network.symbol};
}

Result<MaxSendable> solana_max(const networks::Network& network, const keys::AccountMeta& account) {
  auto balance = solana::get_balance(network.rpc_url, account.sol);
  if (!balance) return fail(std::move(balance).error());
  // A balance of 12,000 lamports leaves 7,000, which is 0.000007 SOL at 9 decimals; 5,000 or less
  // leaves 0 instead of wrapping.
  const std::uint64_t left =
      *balance > kLamportsPerSignature ? *balance - kLamportsPerSignature : 0;
  return MaxSendable{amount::format_amount(left, 9), "SOL"};
}

}  // namespace

Result<MaxSendable> max_sendable(const MaxRequest& request) {
  auto sender = find_sender(request.network, request.account);
  if (!sender) return fail(std::move(sender).error());
  const auto token = chosen_token(request.token);
  if (sender->network.kind == networks::ChainKind::evm) {
    return evm_max(sender->network, sender->account, token);
  }
  if (token) return solana_token_max(sender->network, sender->account, *token);
  return solana_max(sender->network, sender->account);
}

}  // namespace tollvane::send

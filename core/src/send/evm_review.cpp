/*
 * Turns a typed recipient, amount and optional token into a transaction ready to sign, plus the
 * text the user reads before confirming it. Input is parsed first, then the node reads are queued
 * in one call set and sent together, and their outcomes are taken one by one to fill the
 * transaction and the text. Anything that would make the transfer impossible or its figures
 * unknown ends the review with an error, while doubts about the recipient or the L1 fee only add a
 * warning. Nothing here signs or broadcasts.
 */
#include "send/evm_review.hpp"

#include "amount/amount.hpp"
#include "evm/fees.hpp"
#include "evm/reads.hpp"
#include "evm/requests.hpp"
#include "evm/transaction.hpp"
#include "keys/address.hpp"
#include "rpc/batch_call.hpp"
#include "send/evm_token_asset.hpp"

namespace tollvane::send {

namespace {

using keys::EvmAddress;

// Matches two addresses exactly: all zero bytes, and zero bytes ending in de ad. An address that
// merely ends in dead does not match.
bool is_burn_address(const EvmAddress& a) {
  constexpr EvmAddress kZero{};
  EvmAddress dead{};
  dead[18] = 0xde;
  dead[19] = 0xad;
  return a == kZero || a == dead;
}

}  // namespace

Result<Review> review_evm(const networks::Network& network, const keys::AccountMeta& account,
                          std::string_view to, std::string_view amount_text,
                          std::optional<std::string_view> token) {
  auto from = keys::parse_evm_address(account.evm);
  if (!from) return fail(std::move(from).error());
  auto recipient = keys::parse_evm_address(to);
  if (!recipient) return fail(std::move(recipient).error());

  // The recipient is shown as re-encoded from the parsed bytes, so the text names the address the
  // transaction will use. The asset starts as the native coin and a token replaces it below; the
  // fee symbol stays native either way.
  ReviewText text{.from = account.evm,
                  .to = keys::checksum_address(*recipient),
                  .asset = network.symbol,
                  .fee_symbol = network.symbol};
  if (is_burn_address(*recipient)) text.warnings.emplace_back(kBurnWarning);
  if (*recipient == *from) text.warnings.emplace_back(kSelfWarning);

  // Every read goes out in one set before any outcome is looked at; the
  // checks below take the outcomes in the review's own order, so the failure
  // reported is the first in that order whichever reads failed. Only the gas
  // estimate of a token off the list waits: its call data needs the decimals.
  const std::string& url = network.rpc_url;
  rpc::CallSet calls;
  evm::EvmTransfer tx{.chain_id = network.chain_id, .from = *from};
  std::optional<EvmAddress> contract;
  std::optional<TokenAsset> asset;
  std::optional<TokenAssetReads> asset_reads;
  // Handles into the call set. Each is set in one branch only, so its 0 means nothing in the other
  // and must not be taken there.
  std::size_t token_balance = 0;
  std::size_t code = 0;
  if (token) {
    auto parsed = keys::parse_evm_address(*token);
    if (!parsed) return fail(std::move(parsed).error());
    contract = *parsed;
    asset_reads.emplace(calls, network, *contract);
    asset = asset_reads->listed();
    token_balance = calls.add(url, evm::requests::token_balance_of(*contract, *from));
    // A token transfer is addressed to the contract and moves no native coin; the real recipient
    // and amount travel in the call data.
    tx.to = *contract;
    tx.value = 0;
    if (asset) {
      // A bad amount is passed over here and leaves the data empty. The same text is parsed again
      // after the send, where the failure is reported in its turn.
      if (auto amount = amount::parse_amount(amount_text, asset->decimals)) {
        tx.data = evm::transfer_call_data(*recipient, *amount);
      }
    }
  } else {
    auto amount = amount::parse_amount(amount_text, network.decimals);
    if (!amount) return fail(std::move(amount).error());
    // Native decimals are known up front, so a bad or zero amount ends the review before any
    // request goes out.
    if (*amount == 0) return fail("amount must be greater than zero");
    code = calls.add(url, evm::requests::code(*recipient));
    tx.to = *recipient;
    tx.value = *amount;
    text.amount = amount::format_amount(*amount, network.decimals);
  }
  const auto chain = calls.add(url, evm::requests::chain_id());
  const auto nonce = calls.add(url, evm::requests::nonce(*from));
  // Empty data is normal for a native transfer, but for a token it means the call data is not
  // built yet.
  const bool data_known = !token || !tx.data.empty();
  std::optional<std::size_t> estimate;
  if (data_known) {
    estimate = calls.add(url, evm::requests::estimate_gas(*from, tx.to, tx.value, tx.data));
  }
  const evm::FeeReads fee_reads(calls, network);
  const auto balance = calls.add(url, evm::requests::balance(*from));
  calls.send();

  if (token) {
    auto read = asset_reads->asset(calls);
    if (!read) return fail(std::move(read).error());
    asset = std::move(*read);
    auto amount = amount::parse_amount(amount_text, asset->decimals);
    if (!amount) return fail(std::move(amount).error());
    auto held = evm::from_reply::word(calls.take(token_balance));
    if (!held) return fail(std::move(held).error());
    // Holding exactly the amount is enough: with 5 units held, 5 passes and 6 fails. This comes
    // before the gas estimate is taken, so a shortfall is named even if the estimate failed too.
    if (*held < *amount) {
      return fail("insufficient " + asset->symbol + ": have " +
                  amount::format_amount(*held, asset->decimals) + ", need " +
                  amount::format_amount(*amount, asset->decimals));
    }
    if (*recipient == *contract) text.warnings.emplace_back(kTokenContractWarning);
    tx.data = evm::transfer_call_data(*recipient, *amount);
    if (*amount == 0) return fail("amount must be greater than zero");
    text.asset = asset->symbol;
    text.asset_address = keys::checksum_address(*contract);
    text.amount = amount::format_amount(*amount, asset->decimals);
  } else {
    // A node that cannot say whether the recipient is a contract must not
    // make the review look as if it were a plain wallet.
    if (auto has_code = evm::from_reply::has_code(calls.take(code)); !has_code) {
      text.warnings.push_back(recipient_check_warning(has_code.error()));
    } else if (*has_code) {
      text.warnings.emplace_back(kContractWarning);
    }
  }

  if (auto checked = evm::from_reply::chain_id(network, calls.take(chain)); !checked) {
    return fail(std::move(checked).error());
  }
  auto next_nonce = evm::from_reply::quantity(calls.take(nonce));
  if (!next_nonce) return fail(std::move(next_nonce).error());
  tx.nonce = *next_nonce;
  // The second round trip. Fee and balance outcomes from the first send are still taken after it,
  // so the set has to keep them.
  if (!estimate) {
    estimate = calls.add(url, evm::requests::estimate_gas(*from, tx.to, tx.value, tx.data));
    calls.send();
  }
  auto gas = evm::from_reply::quantity(calls.take(*estimate));
  if (!gas) return fail(std::move(gas).error());
  tx.gas_limit = evm::gas_limit_for(*gas, tx.data.empty());
  auto fees = fee_reads.plan(calls);
  if (!fees) return fail(std::move(fees).error());
  tx.max_fee_per_gas = fees->max_fee_per_gas;
  tx.max_priority_fee_per_gas = fees->max_priority_fee_per_gas;

  // Without the L1 fee the ceiling shown would not be one: say so.
  const auto ceiling = evm::fee_ceiling(network, tx);
  if (ceiling.l1_fee_unread) text.warnings.push_back(l1_fee_warning(*ceiling.l1_fee_unread));
  const u128 fee_cap = ceiling.wei;

  auto native = evm::from_reply::quantity(calls.take(balance));
  if (!native) return fail(std::move(native).error());
  // For a token the value is 0, so this is the fee alone; a native send of 5 with a fee cap of 2
  // needs 7. A sum that wrapped would come out small and pass the check.
  const u128 total = evm::saturating_add(fee_cap, tx.value);
  if (*native < total) {
    return fail("insufficient " + network.symbol + " for amount + fee: have " +
                amount::format_amount(*native, network.decimals) + ", need up to " +
                amount::format_amount(total, network.decimals));
  }
  text.fee = "up to " + amount::format_amount(fee_cap, network.decimals);

  // The id and creation time that confirm_send checks are not set here.
  PendingSend pending{.network = network,
                      .account = account.index,
                      .from_text = account.evm,
                      .transfer = std::move(tx)};
  return Review{std::move(text), std::move(pending)};
}

}  // namespace tollvane::send

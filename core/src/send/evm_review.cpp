#include "send/evm_review.hpp"

#include <algorithm>

#include "amount/amount.hpp"
#include "base/unicode.hpp"
#include "evm/fees.hpp"
#include "evm/reads.hpp"
#include "evm/transaction.hpp"
#include "keys/address.hpp"
#include "portfolio/token_list.hpp"

namespace tollvane::send {

namespace {

using keys::EvmAddress;

bool is_burn_address(const EvmAddress& a) {
  constexpr EvmAddress kZero{};
  EvmAddress dead{};
  dead[18] = 0xde;
  dead[19] = 0xad;
  return a == kZero || a == dead;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

}  // namespace

// A known token's symbol and decimals come from the list; any other contract
// is asked.
Result<TokenAsset> token_asset(const networks::Network& network, std::string_view token_text,
                               const EvmAddress& contract) {
  const std::string wanted = ascii_lower(trim_white_space(token_text));
  for (const auto& entry : portfolio::token_list(network.id)) {
    if (entry.address == wanted) return TokenAsset{entry.symbol, entry.decimals};
  }
  auto symbol = evm::token_symbol(network, contract);
  if (!symbol) return fail(std::move(symbol).error());
  auto decimals = evm::token_decimals(network, contract);
  if (!decimals) return fail(std::move(decimals).error());
  return TokenAsset{std::move(*symbol), *decimals};
}

Result<Review> review_evm(const networks::Network& network, const keys::AccountMeta& account,
                          std::string_view to, std::string_view amount_text,
                          std::optional<std::string_view> token) {
  auto from = keys::parse_evm_address(account.evm);
  if (!from) return fail(std::move(from).error());
  auto recipient = keys::parse_evm_address(to);
  if (!recipient) return fail(std::move(recipient).error());

  ReviewText text{.from = account.evm,
                  .to = keys::checksum_address(*recipient),
                  .asset = network.symbol,
                  .fee_symbol = network.symbol};
  if (is_burn_address(*recipient)) text.warnings.emplace_back(kBurnWarning);
  if (*recipient == *from) text.warnings.emplace_back(kSelfWarning);

  evm::EvmTransfer tx{.chain_id = network.chain_id, .from = *from};
  if (token) {
    auto contract = keys::parse_evm_address(*token);
    if (!contract) return fail(std::move(contract).error());
    auto asset = token_asset(network, *token, *contract);
    if (!asset) return fail(std::move(asset).error());
    auto amount = amount::parse_amount(amount_text, asset->decimals);
    if (!amount) return fail(std::move(amount).error());
    auto balance = evm::token_balance_of(network, *contract, *from);
    if (!balance) return fail(std::move(balance).error());
    if (*balance < *amount) {
      return fail("insufficient " + asset->symbol + ": have " +
                  amount::format_amount(*balance, asset->decimals) + ", need " +
                  amount::format_amount(*amount, asset->decimals));
    }
    if (*recipient == *contract) text.warnings.emplace_back(kTokenContractWarning);
    tx.to = *contract;
    tx.value = 0;
    tx.data = evm::transfer_call_data(*recipient, *amount);
    if (*amount == 0) return fail("amount must be greater than zero");
    text.asset = asset->symbol;
    text.asset_address = keys::checksum_address(*contract);
    text.amount = amount::format_amount(*amount, asset->decimals);
  } else {
    auto amount = amount::parse_amount(amount_text, network.decimals);
    if (!amount) return fail(std::move(amount).error());
    if (*amount == 0) return fail("amount must be greater than zero");
    // A node that cannot say whether the recipient is a contract must not
    // make the review look as if it were a plain wallet.
    if (auto code = evm::has_code(network, *recipient); !code) {
      text.warnings.push_back(recipient_check_warning(code.error()));
    } else if (*code) {
      text.warnings.emplace_back(kContractWarning);
    }
    tx.to = *recipient;
    tx.value = *amount;
    text.amount = amount::format_amount(*amount, network.decimals);
  }

  if (auto chain = evm::check_chain_id(network); !chain) return fail(std::move(chain).error());
  auto nonce = evm::get_nonce(network, *from);
  if (!nonce) return fail(std::move(nonce).error());
  tx.nonce = *nonce;
  auto estimate = evm::estimate_gas(network, *from, tx.to, tx.value, tx.data);
  if (!estimate) return fail(std::move(estimate).error());
  tx.gas_limit = evm::gas_limit_for(*estimate, tx.data.empty());
  auto fees = evm::plan_fees(network);
  if (!fees) return fail(std::move(fees).error());
  tx.max_fee_per_gas = fees->max_fee_per_gas;
  tx.max_priority_fee_per_gas = fees->max_priority_fee_per_gas;

  // Without the L1 fee the ceiling shown would not be one: say so.
  const auto ceiling = evm::fee_ceiling(network, tx);
  if (ceiling.l1_fee_unread) text.warnings.push_back(l1_fee_warning(*ceiling.l1_fee_unread));
  const u128 fee_cap = ceiling.wei;

  auto balance = evm::get_native_balance(network, *from);
  if (!balance) return fail(std::move(balance).error());
  const u128 total = evm::saturating_add(fee_cap, tx.value);
  if (*balance < total) {
    return fail("insufficient " + network.symbol + " for amount + fee: have " +
                amount::format_amount(*balance, network.decimals) + ", need up to " +
                amount::format_amount(total, network.decimals));
  }
  text.fee = "up to " + amount::format_amount(fee_cap, network.decimals);

  PendingSend pending{.network = network,
                      .account = account.index,
                      .from_text = account.evm,
                      .transfer = std::move(tx)};
  return Review{std::move(text), std::move(pending)};
}

}  // namespace tollvane::send

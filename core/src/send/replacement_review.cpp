/*
 * Builds the review of an EVM transfer that reuses the nonce of one already signed. The kept
 * signed bytes are first tied to the record, and from then on nonce, amounts, recipient and old
 * fee caps come from the decoded bytes. The node reads are queued on one call set, sent together,
 * and taken in a fixed order: chain, nonce, token, fee plan, balance. Failures known locally
 * therefore cost no network call, and a reply from the wrong chain is reported before other read
 * errors. The result carries the original's id in `replaces`.
 */
#include "send/replacement_review.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "amount/amount.hpp"
#include "base/ascii.hpp"
#include "base/hex.hpp"
#include "evm/abi.hpp"
#include "evm/fees.hpp"
#include "evm/reads.hpp"
#include "evm/requests.hpp"
#include "evm/transaction.hpp"
#include "keys/address.hpp"
#include "rpc/batch_call.hpp"
#include "send/evm_token_asset.hpp"

namespace tollvane::send {
namespace {

using activity::State;
using keys::EvmAddress;

// The original as it was signed, checked against its record: the bytes hash
// to the record's id, on this chain, from this account, with its nonce.
Result<evm::EvmTransfer> signed_original(const networks::Network& network, const EvmAddress& from,
                                         const activity::Transfer& original) {
  if (!original.raw) {
    return fail("this transfer's signed bytes were not kept; it cannot be sped up or cancelled");
  }
  const auto mismatch = [] { return fail("the saved transfer does not match its signed bytes"); };
  const std::string_view raw_text = *original.raw;
  if (!raw_text.starts_with("0x")) return mismatch();
  auto raw = from_hex(raw_text.substr(2));
  if (!raw) return mismatch();
  // Only the record's id is lowercased, so an id saved with capital hex digits still matches. This
  // check ties the bytes to the record; the ones after it tie them to the chain and the account.
  if (evm::transaction_hash(*raw) != ascii_lower(original.id)) return mismatch();
  auto tx = evm::decode_signed_transfer(*raw);
  if (!tx || tx->chain_id != network.chain_id) return mismatch();
  auto recorded_from = keys::parse_evm_address(original.from);
  if (!recorded_from || *recorded_from != from) return mismatch();
  // A record without a nonce passes, since the hash has already fixed which bytes these are. The
  // comparison is between decimal texts, the form in which records keep a nonce.
  if (original.nonce && *original.nonce != u128_to_decimal(tx->nonce)) return mismatch();
  tx->from = from;
  return std::move(*tx);
}

// What a speed-up moves, read from its signed bytes, never from the record's
// text: the coin, or exactly transfer(recipient, amount) of a token.
struct Moved {
  EvmAddress recipient{};
  u128 amount = 0;
  std::optional<EvmAddress> token{};
};

Result<Moved> moved_by(const evm::EvmTransfer& tx) {
  // Empty call data means a coin transfer, so `token` stays unset. The caller uses that to decide
  // whether token reads are needed.
  if (tx.data.empty()) return Moved{.recipient = tx.to, .amount = tx.value};
  constexpr std::size_t kWord = 32;
  constexpr std::size_t kSelector = 4;
  const auto not_plain = [] { return fail("only plain transfers can be sped up"); };
  if (tx.value != 0 || tx.data.size() != kSelector + 2 * kWord) return not_plain();
  Moved moved{.token = tx.to};
  // An address fills the last 20 bytes of its 32-byte word, so the copy starts at byte 4 + 32 - 20
  // = 16 and ends before byte 36, where the amount word begins.
  std::copy_n(tx.data.begin() + kSelector + kWord - moved.recipient.size(), moved.recipient.size(),
              moved.recipient.begin());
  auto amount = evm::decode_word(std::span(tx.data).subspan(kSelector + kWord));
  // Encoding the call again and comparing all of it checks the selector and the 12 padding bytes
  // too. Another function with two words of arguments has the same length and would otherwise pass
  // for a transfer.
  if (!amount || evm::transfer_call_data(moved.recipient, *amount) != tx.data) return not_plain();
  moved.amount = *amount;
  return moved;
}

}  // namespace

// Adds a tenth rounded up, so the result is not below 110 %: 101 gives 101 + 10 + 1 = 112, and 2
// gives 3. Rounding the tenth apart from the sum avoids an overflow near the top of the range,
// where the addition saturates. Zero stays zero.
u128 raised_fee(u128 fee) noexcept {
  return evm::saturating_add(fee, fee / 10 + (fee % 10 != 0 ? 1 : 0));
}

Result<Review> review_replacement(const networks::Network& network,
                                  const keys::AccountMeta& account,
                                  const activity::Transfer& original, Replacement kind) {
  if (network.kind != networks::ChainKind::evm) {
    return fail("only transfers on EVM networks can be sped up or cancelled");
  }
  if (original.state != State::pending && original.state != State::unknown) {
    return fail(
        "only a pending transfer, or one whose outcome is unknown, can be sped up or cancelled");
  }
  auto from = keys::parse_evm_address(account.evm);
  if (!from) return fail(std::move(from).error());
  auto signed_tx = signed_original(network, *from, original);
  if (!signed_tx) return fail(std::move(signed_tx).error());
  const evm::EvmTransfer& before = *signed_tx;

  // A cancel skips `moved_by`, because nothing of the original's call is repeated. `moved` then
  // stays empty, which later selects the texts for sending 0 to oneself.
  std::optional<Moved> moved;
  if (kind == Replacement::speed_up) {
    auto read = moved_by(before);
    if (!read) return fail(std::move(read).error());
    moved = std::move(*read);
  }
  ReviewText text{.from = account.evm, .asset = network.symbol, .fee_symbol = network.symbol};

  // Works on a copy, because `before` must keep the original caps for the raise below. Nonce and
  // chain id carry over untouched; the nonce is what makes the two transfers exclude each other.
  evm::EvmTransfer tx = before;
  if (kind == Replacement::cancel) {
    tx.to = *from;
    tx.value = 0;
    tx.data.clear();
    tx.gas_limit = evm::kPlainTransferGas;
  }

  const std::string& url = network.rpc_url;
  rpc::CallSet calls;
  const auto chain = calls.add(url, evm::requests::chain_id());
  const auto mined = calls.add(url, evm::requests::mined_nonce(*from));
  // The fee reads and the token reads both take the call set and must be constructed before
  // `send`; their replies are taken from the same set afterwards.
  const evm::FeeReads fee_reads(calls, network);
  const auto balance = calls.add(url, evm::requests::balance(*from));
  std::optional<TokenAssetReads> asset_reads;
  if (moved && moved->token) asset_reads.emplace(calls, network, *moved->token);
  calls.send();

  if (auto checked = evm::from_reply::chain_id(network, calls.take(chain)); !checked) {
    return fail(std::move(checked).error());
  }
  auto mined_nonce = evm::from_reply::quantity(calls.take(mined));
  if (!mined_nonce) return fail(std::move(mined_nonce).error());
  // The mined nonce counts the account's transactions already in blocks. For nonce 7, a count of 8
  // means it is used up, while 7 or less leaves it open, with earlier transfers possibly still
  // waiting.
  if (*mined_nonce > tx.nonce) {
    return fail("transfer " + short_transfer_id(original.id) +
                " can no longer be replaced: its nonce has been used");
  }
  if (!moved) {
    text.to = account.evm;
    text.amount = "0";
  } else if (!asset_reads) {
    text.to = keys::checksum_address(moved->recipient);
    text.amount = amount::format_amount(moved->amount, network.decimals);
  } else {
    auto asset = asset_reads->asset(calls);
    if (!asset) return fail(std::move(asset).error());
    text.to = keys::checksum_address(moved->recipient);
    text.asset = asset->symbol;
    text.asset_address = keys::checksum_address(*moved->token);
    text.amount = amount::format_amount(moved->amount, asset->decimals);
  }
  auto plan = fee_reads.plan(calls);
  if (!plan) return fail(std::move(plan).error());
  // Each cap takes the higher of raised original and current plan. With an original tip of 2 and
  // cap of 20, and a plan of 4 and 18, the tip is max(3, 4) = 4 and the cap max(22, 18) = 22. The
  // tip is settled first because the cap must not be below it, or the transaction is invalid.
  tx.max_priority_fee_per_gas =
      std::max(raised_fee(before.max_priority_fee_per_gas), plan->max_priority_fee_per_gas);
  tx.max_fee_per_gas = std::max(
      {raised_fee(before.max_fee_per_gas), plan->max_fee_per_gas, tx.max_priority_fee_per_gas});

  // Has to follow the new caps, since the ceiling is worked out from `tx`. An L1 fee that could
  // not be read becomes a warning and does not stop the review.
  const auto ceiling = evm::fee_ceiling(network, tx);
  if (ceiling.l1_fee_unread) text.warnings.push_back(l1_fee_warning(*ceiling.l1_fee_unread));
  auto native = evm::from_reply::quantity(calls.take(balance));
  if (!native) return fail(std::move(native).error());
  // Saturating keeps a huge sum from wrapping to a small one that the balance would seem to cover.
  // For a token speed-up or a cancel the value is 0, so the total is the fee alone.
  const u128 total = evm::saturating_add(ceiling.wei, tx.value);
  if (*native < total) {
    return fail("insufficient " + network.symbol + " for amount + fee: have " +
                amount::format_amount(*native, network.decimals) + ", need up to " +
                amount::format_amount(total, network.decimals));
  }
  text.fee = "up to " + amount::format_amount(ceiling.wei, network.decimals);
  const std::string nonce = u128_to_decimal(tx.nonce);
  text.notes.push_back(kind == Replacement::speed_up
                           ? "Replaces " + short_transfer_id(original.id) + " (nonce " + nonce +
                                 ") with higher fees. Only one of the two can land."
                           : "Cancels " + short_transfer_id(original.id) + " (nonce " + nonce +
                                 "): sends 0 " + network.symbol +
                                 " to yourself with higher fees. Only one of the two can land.");

  PendingSend pending{.network = network,
                      .account = account.index,
                      .from_text = account.evm,
                      .transfer = std::move(tx),
                      .replaces = original.id};
  return Review{std::move(text), std::move(pending)};
}

}  // namespace tollvane::send

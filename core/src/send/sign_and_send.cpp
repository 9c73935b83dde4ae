#include "send/sign_and_send.hpp"

#include <utility>

#include "activity/activity.hpp"
#include "base/clock.hpp"
#include "evm/send_evm.hpp"
#include "keys/base58.hpp"

namespace tollvane::send {
namespace {

// The record written before the transfer leaves, so that no outcome, not even
// a crash mid-send, loses sight of it.
activity::Transfer record_of(const PendingSend& pending, std::string id) {
  const ReviewText& shown = pending.shown;
  activity::Transfer t{
      .network = pending.network.id,
      .account = pending.account,
      .from = pending.from_text,
      .to = shown.to,
      .asset = shown.asset,
      .asset_address = shown.asset_address,
      .amount = shown.amount,
      .fee = shown.fee,
      .fee_symbol = shown.fee_symbol,
      .explorer_url = networks::explorer_tx_url(pending.network, id),
      .time = unix_seconds_now(),
      .state = activity::State::unknown,
  };
  if (const auto* evm_transfer = std::get_if<evm::EvmTransfer>(&pending.transfer)) {
    t.nonce = u128_to_decimal(evm_transfer->nonce);
  }
  t.id = std::move(id);
  t.replaces = pending.replaces;
  return t;
}

// The transfer a replacement takes the nonce of points to it, so both show
// how they belong together whichever lands.
void link_replaced(const activity::Transfer& replacement) {
  if (!replacement.replaces) return;
  (void)activity::update(replacement.network, *replacement.replaces,
                         [&](activity::Transfer& t) { t.replaced_by = replacement.id; });
}

// Hands the signed transfer to the node and settles its record.
template <typename Signed, typename Broadcast>
Result<SentTransaction> hand_over(activity::Transfer record, const Signed& signed_tx,
                                  Broadcast&& broadcast) {
  if (auto recorded = activity::record(record); !recorded) {
    return fail(std::move(recorded).error());
  }
  link_replaced(record);
  auto sent = std::forward<Broadcast>(broadcast)(signed_tx);
  if (sent) {
    // A failed update leaves the record `unknown`; following it settles it.
    (void)activity::set_state(record.network, record.id, activity::State::pending);
    return SentTransaction{.hash = std::move(record.id),
                           .explorer_url = std::move(record.explorer_url)};
  }
  if (sent.error().node_refused) {
    (void)activity::forget(record.network, record.id);
    return fail(std::move(sent).error().error);
  }
  return fail(sent.error().error.message() + " \u2014 it may have been sent as " + record.id +
              "; check " + record.explorer_url + " before sending again");
}

Result<SentTransaction> send_one(const PendingSend& pending, const evm::EvmTransfer& transfer,
                                 std::span<const std::uint8_t, 64> seed) {
  const networks::Network& network = pending.network;
  auto signed_tx = evm::sign_for_sending(network, pending.account, transfer, seed);
  if (!signed_tx) return fail(std::move(signed_tx).error());
  return hand_over(record_of(pending, signed_tx->hash), *signed_tx,
                   [&](const evm::SignedTransfer& s) { return evm::broadcast(network, s); });
}

// A SOL or token transfer: the record also keeps the blockhash, which tells
// when the transfer can no longer land.
template <typename SolanaTransfer>
Result<SentTransaction> send_one(const PendingSend& pending, const SolanaTransfer& transfer,
                                 std::span<const std::uint8_t, 64> seed) {
  const networks::Network& network = pending.network;
  auto signed_tx =
      solana::sign_for_sending(network, pending.account, pending.from_text, transfer, seed);
  if (!signed_tx) return fail(std::move(signed_tx).error());
  activity::Transfer record = record_of(pending, signed_tx->id);
  record.blockhash = keys::to_base58(signed_tx->blockhash);
  return hand_over(std::move(record), *signed_tx,
                   [&](const solana::SignedTransfer& s) { return solana::broadcast(network, s); });
}

}  // namespace

Result<SentTransaction> sign_and_send(const PendingSend& pending,
                                      std::span<const std::uint8_t, 64> seed) {
  return std::visit([&](const auto& transfer) { return send_one(pending, transfer, seed); },
                    pending.transfer);
}

}  // namespace tollvane::send

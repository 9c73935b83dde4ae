#include "send/sign_and_send.hpp"

#include <utility>

#include "activity/activity.hpp"
#include "base/clock.hpp"
#include "evm/abi.hpp"
#include "evm/send_evm.hpp"
#include "keys/base58.hpp"
#include "solana/base64.hpp"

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
// how they belong together whichever lands; a refused replacement never held
// the nonce, so the link goes again.
void link_replaced(const activity::Transfer& replacement, bool linked) {
  if (!replacement.replaces) return;
  (void)activity::update(replacement.network, *replacement.replaces, [&](activity::Transfer& t) {
    if (linked) {
      t.replaced_by = replacement.id;
    } else if (t.replaced_by == replacement.id) {
      t.replaced_by.reset();
    }
  });
}

// Records the transfer with its signed bytes, hands it to the node and
// settles the record by what the node said.
template <typename Broadcast>
Result<SentTransaction> hand_over(activity::Transfer record, Broadcast&& broadcast) {
  if (auto recorded = activity::record(record); !recorded) {
    return fail(std::move(recorded).error());
  }
  link_replaced(record, true);
  rpc::Delivery delivery = std::forward<Broadcast>(broadcast)();
  switch (delivery.outcome) {
    case rpc::Handover::sent:
    case rpc::Handover::already_there:
      // A failed update leaves the record `unknown`; following it settles it.
      (void)activity::set_state(record.network, record.id, activity::State::pending);
      return SentTransaction{.hash = std::move(record.id),
                             .explorer_url = std::move(record.explorer_url)};
    case rpc::Handover::refused:
      // Kept, so nothing the user did vanishes from the list; never followed.
      (void)activity::update(record.network, record.id, [&](activity::Transfer& t) {
        t.state = activity::State::refused;
        t.error = delivery.error.message();
      });
      link_replaced(record, false);
      return fail(std::move(delivery.error));
    case rpc::Handover::unclear:
      break;
  }
  return fail(may_have_been_sent(delivery.error, record));
}

Result<SentTransaction> send_one(const PendingSend& pending, const evm::EvmTransfer& transfer,
                                 std::span<const std::uint8_t, 64> seed) {
  const networks::Network& network = pending.network;
  auto signed_tx = evm::sign_for_sending(network, pending.account, transfer, seed);
  if (!signed_tx) return fail(std::move(signed_tx).error());
  activity::Transfer record = record_of(pending, signed_tx->hash);
  record.raw = evm::data_param(signed_tx->raw);
  return hand_over(std::move(record), [&] { return evm::broadcast(network, signed_tx->raw); });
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
  record.raw = solana::to_base64(signed_tx->wire);
  return hand_over(std::move(record),
                   [&] { return solana::broadcast(network, signed_tx->wire, signed_tx->id); });
}

}  // namespace

std::string may_have_been_sent(const Error& error, const activity::Transfer& record) {
  return error.message() + " \u2014 it may have been sent as " + record.id + "; check " +
         record.explorer_url + " before sending again";
}

Result<SentTransaction> sign_and_send(const PendingSend& pending,
                                      std::span<const std::uint8_t, 64> seed) {
  return std::visit([&](const auto& transfer) { return send_one(pending, transfer, seed); },
                    pending.transfer);
}

}  // namespace tollvane::send

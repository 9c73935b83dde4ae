/*
 * Hands a transfer's kept signed bytes to its network once more, without signing anything anew.
 * The entry point loads the record, admits it only in the unknown state and with its bytes
 * present, and picks the helper for the chain. Each helper checks that the bytes belong to the
 * record's id before broadcasting, and the delivery's outcome decides between a link and an error.
 */
#include "send/rebroadcast.hpp"

#include <string>
#include <utility>
#include <vector>

#include "activity/activity.hpp"
#include "evm/abi.hpp"
#include "evm/send_evm.hpp"
#include "evm/transaction.hpp"
#include "keys/base58.hpp"
#include "networks/network.hpp"
#include "send/sign_and_send.hpp"
#include "solana/base64.hpp"
#include "solana/reads.hpp"
#include "solana/send_solana.hpp"

namespace tollvane::send {
namespace {

constexpr const char* kNotTheseBytes = "the kept signed bytes are not this transfer's";

Result<rpc::Delivery> hand_over_evm(const networks::Network& network,
                                    const activity::Transfer& record) {
  auto raw = evm::decode_data(Json(*record.raw));
  if (!raw) return fail(std::move(raw).error().context(kNotTheseBytes));
  // The id is the hash of the signed bytes, so a mismatch means they would send some other
  // transaction.
  if (evm::transaction_hash(*raw) != record.id) return fail(kNotTheseBytes);
  return evm::broadcast(network, *raw);
}

Result<rpc::Delivery> hand_over_solana(const networks::Network& network,
                                       const activity::Transfer& record) {
  // The size test comes first in the condition below because the subspan needs 65 bytes to exist.
  auto wire = solana::from_base64(*record.raw);
  if (!wire) return fail(std::move(wire).error().context(kNotTheseBytes));
  // The first signature is the transaction's id: one count byte, 64 bytes.
  if (wire->size() < 65 || (*wire)[0] == 0 ||
      keys::to_base58(std::span(*wire).subspan(1, 64)) != record.id) {
    return fail(kNotTheseBytes);
  }
  // A record that kept no blockhash skips this check; a validity read that fails stops the
  // broadcast.
  if (record.blockhash) {
    auto valid = solana::blockhash_valid(network.rpc_url, *record.blockhash);
    if (!valid) return fail(std::move(valid).error());
    if (!*valid) return fail("This transfer's blockhash has expired; it can no longer land.");
  }
  return solana::broadcast(network, *wire, record.id);
}

}  // namespace

Result<SentTransaction> rebroadcast(std::string_view network_id, std::string_view hash) {
  auto network = networks::find_network(network_id);
  if (!network) return fail(std::move(network).error());
  auto record = activity::find_transfer(*network, hash);
  if (!record) return fail(std::move(record).error());
  if (record->state != activity::State::unknown) {
    return fail("only a transfer whose outcome is unknown can be broadcast again");
  }
  // Both helpers dereference raw without testing it and rely on this check.
  if (!record->raw) {
    return fail("this transfer's signed bytes were not kept; it cannot be broadcast again");
  }
  auto delivery = network->kind == networks::ChainKind::evm ? hand_over_evm(*network, *record)
                                                            : hand_over_solana(*network, *record);
  if (!delivery) return fail(std::move(delivery).error());
  switch (delivery->outcome) {
    case rpc::Handover::sent:
    case rpc::Handover::already_there:
      // A failed update leaves the record `unknown`; following it settles it.
      (void)activity::update(record->network, record->id, [](activity::Transfer& t) {
        // Tested again on the stored record, since it may have been settled after it was loaded
        // and must not fall back to pending.
        if (t.state == activity::State::unknown) t.state = activity::State::pending;
      });
      return SentTransaction{.hash = record->id, .explorer_url = record->explorer_url};
    case rpc::Handover::refused:
      return fail(std::move(delivery->error));
    case rpc::Handover::unclear:
      break;
  }
  // This path leaves the record untouched, so while it stays unknown it can be broadcast again.
  return fail(may_have_been_sent(delivery->error, *record));
}

}  // namespace tollvane::send

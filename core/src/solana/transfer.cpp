#include "solana/transfer.hpp"

#include <string>

#include "keys/base58.hpp"
#include "keys/ed25519.hpp"
#include "keys/slip10.hpp"
#include "solana/requests.hpp"
#include "solana/transfer_wire.hpp"

namespace tollvane::solana {
namespace {

// The node answers with the signature it took as the id. Some answer null or
// an empty string; only a different id means it did not take what we signed.
Result<void> check_returned_signature(const Json& result, const std::string& id) {
  if (!result.is_string()) return {};
  const auto& returned = result.get_ref<const std::string&>();
  if (!returned.empty() && returned != id) {
    return fail("node returned unexpected signature " + returned);
  }
  return {};
}

}  // namespace

Result<send::SentTransaction> send_solana(const send::PendingSend& pending,
                                          std::span<const std::uint8_t, 64> seed) {
  const auto* transfer = std::get_if<send::SolanaTransfer>(&pending.transfer);
  if (transfer == nullptr) return fail("not a Solana transfer");
  const networks::Network& network = pending.network;

  if (auto cluster = check_cluster(network); !cluster) return fail(std::move(cluster).error());

  // The secret is wiped by its destructor on every return below, and at once
  // after signing so it is not kept while the node answers.
  keys::SolKeypair keypair = keys::derive_sol_keypair(seed, pending.account);
  if (keys::to_base58(keypair.public_key) != pending.from_text) {
    return fail("signing key does not match sender");
  }

  // Fresh at confirm time: the one seen during review may have expired.
  auto blockhash = latest_blockhash(network.rpc_url);
  if (!blockhash) return fail(std::move(blockhash).error());

  const TransferMessage message =
      transfer_message(keypair.public_key, transfer->to, transfer->lamports, *blockhash);
  const keys::Ed25519Signature signature = keys::ed25519_sign(keypair.secret, message);
  keypair.secret.wipe();

  const TransferTransaction transaction = transfer_transaction(signature, message);
  auto result = rpc::send(network.rpc_url, requests::send_transaction(transaction));
  if (!result) return fail(std::move(result).error());

  std::string id = keys::to_base58(signature);
  if (auto checked = check_returned_signature(*result, id); !checked) {
    return fail(std::move(checked).error());
  }
  std::string explorer_url = networks::explorer_tx_url(network, id);
  return send::SentTransaction{std::move(id), std::move(explorer_url)};
}

}  // namespace tollvane::solana

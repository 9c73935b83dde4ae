// Confirming a reviewed EVM transfer: sign exactly what was shown and
// broadcast it.

#include <variant>

#include "evm/reads.hpp"
#include "evm/transaction.hpp"
#include "keys/bip32.hpp"
#include "rpc/rpc_call.hpp"

namespace tollvane::evm {

Result<send::SentTransaction> send_evm(const send::PendingSend& pending,
                                       std::span<const std::uint8_t, 64> seed) {
  const auto* transfer = std::get_if<send::EvmTransfer>(&pending.transfer);
  if (transfer == nullptr) return fail("send_evm: not an EVM transfer");
  const networks::Network& network = pending.network;

  if (auto chain = check_chain_id(network); !chain) return fail(std::move(chain).error());

  // The Secret inside wipes itself whichever way this function returns.
  auto key = keys::derive_evm_key(seed, pending.account);
  if (!key) return fail(std::move(key).error());
  if (keys::evm_address_of(*key) != transfer->from) {
    return fail("signing key does not match sender");
  }
  auto signed_tx = sign_transfer(*transfer, *key);
  key->wipe();
  if (!signed_tx) return fail(std::move(signed_tx).error());

  // The node's reply is not trusted for the hash: it is computed here.
  auto sent = rpc::rpc_call(network.rpc_url, "eth_sendRawTransaction",
                            Json::array({data_param(*signed_tx)}));
  if (!sent) return fail(std::move(sent).error());
  std::string hash = transaction_hash(*signed_tx);
  std::string explorer_url = networks::explorer_tx_url(network, hash);
  return send::SentTransaction{.hash = std::move(hash), .explorer_url = std::move(explorer_url)};
}

}  // namespace tollvane::evm

#include "evm/send_evm.hpp"

#include "evm/reads.hpp"
#include "keys/bip32.hpp"
#include "rpc/rpc_call.hpp"

namespace tollvane::evm {

Result<std::string> send_evm(const networks::Network& network, std::uint32_t account,
                             const EvmTransfer& transfer, std::span<const std::uint8_t, 64> seed) {
  if (auto chain = check_chain_id(network); !chain) return fail(std::move(chain).error());
  // The Secret inside wipes itself whichever way this function returns.
  auto key = keys::derive_evm_key(seed, account);
  if (!key) return fail(std::move(key).error());
  if (keys::evm_address_of(*key) != transfer.from) {
    return fail("signing key does not match sender");
  }
  auto signed_tx = sign_transfer(transfer, *key);
  key->wipe();
  if (!signed_tx) return fail(std::move(signed_tx).error());

  // The node's reply is not trusted for the hash: it is computed here.
  auto sent = rpc::rpc_call(network.rpc_url, "eth_sendRawTransaction",
                            Json::array({data_param(*signed_tx)}));
  if (!sent) return fail(std::move(sent).error());
  return transaction_hash(*signed_tx);
}

}  // namespace tollvane::evm

#include "evm/send_evm.hpp"

#include "evm/reads.hpp"
#include "keys/bip32.hpp"

namespace tollvane::evm {

Result<SignedTransfer> sign_for_sending(const networks::Network& network, std::uint32_t account,
                                        const EvmTransfer& transfer,
                                        std::span<const std::uint8_t, 64> seed) {
  if (auto chain = check_chain_id(network); !chain) return fail(std::move(chain).error());
  // The Secret inside wipes itself whichever way this function returns.
  auto key = keys::derive_evm_key(seed, account);
  if (!key) return fail(std::move(key).error());
  if (keys::evm_address_of(*key) != transfer.from) {
    return fail("signing key does not match sender");
  }
  auto raw = sign_transfer(transfer, *key);
  key->wipe();
  if (!raw) return fail(std::move(raw).error());
  std::string hash = transaction_hash(*raw);
  return SignedTransfer{.raw = std::move(*raw), .hash = std::move(hash)};
}

std::expected<void, rpc::CallFailure> broadcast(const networks::Network& network,
                                                const SignedTransfer& signed_tx) {
  auto sent = rpc::rpc_exchange(network.rpc_url, "eth_sendRawTransaction",
                                Json::array({data_param(signed_tx.raw)}));
  if (!sent) return std::unexpected(std::move(sent).error());
  return {};
}

}  // namespace tollvane::evm

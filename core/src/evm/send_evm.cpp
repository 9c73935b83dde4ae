/*
 * Takes a transfer from approval to the node in two separate steps. sign_for_sending checks the
 * network and the key before producing bytes and their hash, and sends nothing. broadcast then
 * submits those bytes and sorts the answer, so a caller can keep the hash before anything leaves.
 */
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
  // Stops a wrong seed or account number before a signature exists.
  if (keys::evm_address_of(*key) != transfer.from) {
    return fail("signing key does not match sender");
  }
  auto raw = sign_transfer(transfer, *key);
  // Wiped before the result is looked at, as neither outcome needs the key any more.
  key->wipe();
  if (!raw) return fail(std::move(raw).error());
  // Hashed before the bytes are moved out in the next statement.
  std::string hash = transaction_hash(*raw);
  return SignedTransfer{.raw = std::move(*raw), .hash = std::move(hash)};
}

rpc::Delivery delivery_of(const std::expected<Json, rpc::CallFailure>& answer) {
  static constexpr std::string_view kAlreadyThere[] = {"already known", "known transaction"};
  static constexpr std::string_view kUnclear[] = {"nonce too low",
                                                  "replacement transaction underpriced"};
  return rpc::classify_handover(answer, {.already_there = kAlreadyThere, .unclear = kUnclear});
}

rpc::Delivery broadcast(const networks::Network& network, std::span<const std::uint8_t> raw) {
  return delivery_of(
      rpc::rpc_exchange(network.rpc_url, "eth_sendRawTransaction", Json::array({data_param(raw)})));
}

}  // namespace tollvane::evm

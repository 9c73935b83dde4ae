#include "solana/send_solana.hpp"

#include <string>

#include "keys/base58.hpp"
#include "keys/ed25519.hpp"
#include "keys/slip10.hpp"
#include "solana/requests.hpp"
#include "solana/token_instructions.hpp"
#include "solana/transfer_message.hpp"

namespace tollvane::solana {
namespace {

// The node answers with the signature it took as the id. Some answer null or
// an empty string; only a different id means it did not take what we signed.
Result<void> check_returned_signature(const Json& result, std::string_view id) {
  if (!result.is_string()) return {};
  const auto& returned = result.get_ref<const std::string&>();
  if (!returned.empty() && returned != id) {
    return fail("node returned unexpected signature " + returned);
  }
  return {};
}

// Checks the cluster, derives the key, checks it is the sender's, and signs
// the message `build` makes for it with a fresh blockhash.
template <typename Build>
Result<SignedTransfer> sign_message(const networks::Network& network, std::uint32_t account,
                                    std::string_view from_text,
                                    std::span<const std::uint8_t, 64> seed, Build&& build) {
  if (auto cluster = check_cluster(network); !cluster) return fail(std::move(cluster).error());
  // The secret is wiped by its destructor on every return below, and at once
  // after signing so it is not kept while the node answers.
  keys::SolKeypair keypair = keys::derive_sol_keypair(seed, account);
  if (keys::to_base58(keypair.public_key) != from_text) {
    return fail("signing key does not match sender");
  }
  // Fresh at confirm time: the one seen during review may have expired.
  auto blockhash = latest_blockhash(network.rpc_url);
  if (!blockhash) return fail(std::move(blockhash).error());
  const std::vector<std::uint8_t> message = build(keypair.public_key, *blockhash);
  const keys::Ed25519Signature signature = keys::ed25519_sign(keypair.secret, message);
  keypair.secret.wipe();
  return SignedTransfer{.wire = wire_transaction({&signature, 1}, message),
                        .id = keys::to_base58(signature),
                        .blockhash = *blockhash};
}

}  // namespace

std::vector<Instruction> token_transfer_instructions(const SolanaTokenTransfer& t,
                                                     const keys::SolAddress& owner) {
  std::vector<Instruction> instructions;
  if (t.create_for) {
    instructions.push_back(
        create_associated_account(owner, *t.create_for, t.mint, t.token_program));
  }
  instructions.push_back(t.transfer_fee
                             ? transfer_checked_with_fee(t.source, t.mint, t.destination, owner,
                                                         t.amount, t.decimals, *t.transfer_fee)
                             : transfer_checked(t.token_program, t.source, t.mint, t.destination,
                                                owner, t.amount, t.decimals));
  return instructions;
}

Result<SignedTransfer> sign_for_sending(const networks::Network& network, std::uint32_t account,
                                        std::string_view from_text, const SolanaTransfer& transfer,
                                        std::span<const std::uint8_t, 64> seed) {
  return sign_message(network, account, from_text, seed,
                      [&](const keys::SolAddress& from, const Blockhash& blockhash) {
                        const TransferMessage m =
                            transfer_message(from, transfer.to, transfer.lamports, blockhash);
                        return std::vector<std::uint8_t>(m.begin(), m.end());
                      });
}

Result<SignedTransfer> sign_for_sending(const networks::Network& network, std::uint32_t account,
                                        std::string_view from_text,
                                        const SolanaTokenTransfer& transfer,
                                        std::span<const std::uint8_t, 64> seed) {
  return sign_message(network, account, from_text, seed,
                      [&](const keys::SolAddress& from, const Blockhash& blockhash) {
                        return compile_message(from, token_transfer_instructions(transfer, from),
                                               blockhash);
                      });
}

rpc::Delivery delivery_of(const std::expected<Json, rpc::CallFailure>& answer,
                          std::string_view id) {
  static constexpr std::string_view kAlreadyThere[] = {
      "already processed", "already been processed", "alreadyprocessed"};
  if (answer) {
    if (auto checked = check_returned_signature(*answer, id); !checked) {
      return {.outcome = rpc::Handover::unclear, .error = std::move(checked).error()};
    }
  }
  return rpc::classify_handover(answer, {.already_there = kAlreadyThere, .unclear = {}});
}

rpc::Delivery broadcast(const networks::Network& network, std::span<const std::uint8_t> wire,
                        std::string_view id) {
  const auto call = requests::send_transaction(wire);
  return delivery_of(rpc::rpc_exchange(network.rpc_url, call.method, call.params), id);
}

}  // namespace tollvane::solana

#pragma once
// Confirming a reviewed SOL or token transfer: sign a message with a fresh
// blockhash and hand it to the node.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "rpc/handover.hpp"
#include "solana/message.hpp"
#include "solana/transfer_message.hpp"

namespace tollvane::solana {

// A SOL transfer as reviewed; the message is built at confirm time with a
// fresh blockhash.
struct SolanaTransfer {
  keys::SolAddress to{};
  std::uint64_t lamports = 0;

  friend bool operator==(const SolanaTransfer&, const SolanaTransfer&) = default;
};

// An SPL Token or Token-2022 transfer as reviewed; the sender signs and pays
// the fee and any account created.
struct SolanaTokenTransfer {
  keys::SolAddress token_program{};
  keys::SolAddress mint{};
  std::uint8_t decimals = 0;
  keys::SolAddress source{};       // the sender's associated token account
  keys::SolAddress destination{};  // a token account of the mint
  // The wallet whose associated token account the transaction creates first,
  // when it does not exist yet (then it is `destination`).
  std::optional<keys::SolAddress> create_for{};
  std::uint64_t amount = 0;
  // What a Token-2022 mint with a transfer fee keeps of `amount`; the
  // transfer names it, so a changed fee fails rather than takes more.
  std::optional<std::uint64_t> transfer_fee{};

  friend bool operator==(const SolanaTokenTransfer&, const SolanaTokenTransfer&) = default;
};

// The instructions of `transfer` for the sender `owner`.
[[nodiscard]] std::vector<Instruction> token_transfer_instructions(
    const SolanaTokenTransfer& transfer, const keys::SolAddress& owner);

struct SignedTransfer {
  std::vector<std::uint8_t> wire;  // signature, then the message
  std::string id;                  // the base58 signature, the transaction's id
  Blockhash blockhash{};           // the recent blockhash the message was built with
};

// Checks the cluster, derives key pair `account`, checks it is `from_text`,
// and signs a message built with a fresh blockhash. The key is wiped on every
// path; the seed stays the caller's to wipe. Errors: the cluster check's,
// "signing key does not match sender", the blockhash read's.
[[nodiscard]] Result<SignedTransfer> sign_for_sending(const networks::Network& network,
                                                      std::uint32_t account,
                                                      std::string_view from_text,
                                                      const SolanaTransfer& transfer,
                                                      std::span<const std::uint8_t, 64> seed);
[[nodiscard]] Result<SignedTransfer> sign_for_sending(const networks::Network& network,
                                                      std::uint32_t account,
                                                      std::string_view from_text,
                                                      const SolanaTokenTransfer& transfer,
                                                      std::span<const std::uint8_t, 64> seed);

// sendTransaction of a signed wire transaction whose id is `id`, and what the
// node's answer says of it: "already processed" (or its error name
// AlreadyProcessed) counts as already there; a node that answers with another
// signature ("node returned unexpected signature <id>") took something, so
// that is unclear.
[[nodiscard]] rpc::Delivery broadcast(const networks::Network& network,
                                      std::span<const std::uint8_t> wire, std::string_view id);
// What an answer to sendTransaction of the transaction `id` says, as above.
[[nodiscard]] rpc::Delivery delivery_of(const std::expected<Json, rpc::CallFailure>& answer,
                                        std::string_view id);

}  // namespace tollvane::solana

#pragma once
// Confirming a reviewed SOL transfer: sign a message with a fresh blockhash
// and hand it to the node.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"

namespace tollvane::solana {

// A SOL transfer as reviewed; the message is built at confirm time with a
// fresh blockhash.
struct SolanaTransfer {
  keys::SolAddress to{};
  std::uint64_t lamports = 0;

  friend bool operator==(const SolanaTransfer&, const SolanaTransfer&) = default;
};

// Checks the cluster, derives key pair `account`, checks it is `from_text`,
// signs and sends; returns the base58 signature, the transaction's id. The
// key is wiped on every path; the seed stays the caller's to wipe. Errors: the
// cluster check's, "signing key does not match sender", the node's, "node
// returned unexpected signature <id>".
[[nodiscard]] Result<std::string> send_solana(const networks::Network& network,
                                              std::uint32_t account, std::string_view from_text,
                                              const SolanaTransfer& transfer,
                                              std::span<const std::uint8_t, 64> seed);

}  // namespace tollvane::solana

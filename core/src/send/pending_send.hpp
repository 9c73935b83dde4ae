#pragma once
// The one prepared transfer awaiting confirmation: everything the review
// showed, kept so that confirming signs exactly what was reviewed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "evm/transaction.hpp"
#include "networks/network.hpp"
#include "solana/send_solana.hpp"

namespace tollvane::send {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// How long a review may be confirmed after it was prepared.
inline constexpr std::chrono::seconds kReviewLifetime{120};

// What the user is shown before signing, as display text; the network is the
// pending send's.
struct ReviewText {
  std::string from{};
  std::string to{};
  std::string asset{};
  std::optional<std::string> asset_address{};  // none for the native coin
  std::string amount{};
  std::string fee{};
  std::string fee_symbol{};
  std::vector<std::string> warnings{};
  // A Solana token's mint (short form), program and decimals, shown as lines
  // of their own; nothing for other assets.
  struct Token {
    std::string mint{};
    std::string program{};  // "SPL Token" or "Token-2022"
    std::uint8_t decimals = 0;
  };
  std::optional<Token> token{};
  // Lines about what the transaction does besides the transfer, such as
  // creating the recipient's token account.
  std::vector<std::string> notes{};
};

struct PendingSend {
  std::uint64_t id = 0;  // at most 2^53 - 1, so the page's numbers carry it exactly
  std::chrono::steady_clock::time_point created{};
  networks::Network network{};
  std::uint32_t account = 0;
  std::string from_text{};  // the account's address as stored in the vault
  std::variant<evm::EvmTransfer, solana::SolanaTransfer, solana::SolanaTokenTransfer> transfer{};
  ReviewText shown{};  // kept for the activity record
  // The id of the transfer whose nonce this one takes, if it replaces one.
  std::optional<std::string> replaces{};
};

// A transfer handed to its network: the locally computed id and its link.
struct SentTransaction {
  std::string hash;
  std::string explorer_url;
};

}  // namespace tollvane::send

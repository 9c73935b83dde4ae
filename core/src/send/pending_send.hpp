#pragma once
// The one prepared transfer awaiting confirmation: everything the review
// showed, kept so that confirming signs exactly what was reviewed.

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "amount/u128.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"

namespace tollvane::send {

// An EIP-1559 transfer as reviewed: nonce, fee caps and gas limit are not
// read again at confirm time.
struct EvmTransfer {
  std::uint64_t chain_id = 0;
  u128 nonce = 0;
  u128 max_priority_fee_per_gas = 0;
  u128 max_fee_per_gas = 0;
  u128 gas_limit = 0;
  keys::EvmAddress from{};
  keys::EvmAddress to{};           // the recipient, or the token contract for a token transfer
  u128 value = 0;                  // 0 for a token transfer
  std::vector<std::uint8_t> data{};  // empty, or transfer(recipient, amount)

  friend bool operator==(const EvmTransfer&, const EvmTransfer&) = default;
};

// A SOL transfer; the message is built at confirm time with a fresh blockhash.
struct SolanaTransfer {
  keys::SolAddress to{};
  std::uint64_t lamports = 0;

  friend bool operator==(const SolanaTransfer&, const SolanaTransfer&) = default;
};

struct PendingSend {
  std::uint64_t id = 0;  // at most 2^53 - 1, so the page's numbers carry it exactly
  std::chrono::steady_clock::time_point created{};
  networks::Network network{};
  std::uint32_t account = 0;
  std::string from_text{};  // the account's address as stored in the vault
  std::variant<EvmTransfer, SolanaTransfer> transfer{};
};

// What a confirmed send hands back to the page.
struct SentTransaction {
  std::string hash;
  std::string explorer_url;
};

}  // namespace tollvane::send

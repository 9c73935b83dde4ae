#pragma once
// The fixed registry of networks the wallet reads and sends on. Only the
// endpoints can be changed, through environment variables read afresh at
// every lookup.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tollvane::networks {

enum class ChainKind { evm, solana };

[[nodiscard]] std::string_view to_string(ChainKind kind) noexcept;

struct Network {
  std::string id;
  std::string name;
  std::string symbol;
  ChainKind kind = ChainKind::evm;
  std::uint64_t chain_id = 0;
  std::uint8_t decimals = 0;
  std::string rpc_url;  // after the environment overrides
  std::string explorer;
  std::string explorer_query;
  bool testnet = false;
  std::string genesis_hash;  // Solana: what its nodes must report; empty where none is fixed
  // OP stack: every transaction also pays an L1 data fee, on top of gas, which
  // the gas price oracle predeploy (0x42…0F) prices.
  bool l1_fee_oracle = false;
};

// The genesis hashes of the Solana clusters in the registry.
inline constexpr std::string_view kSolanaMainnetGenesis =
    "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";
inline constexpr std::string_view kSolanaDevnetGenesis =
    "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";

// The eleven networks in their fixed order, with overrides applied.
[[nodiscard]] std::vector<Network> all_networks();

// The record whose id equals `id` byte for byte, else "unknown network '<id>'".
[[nodiscard]] Result<Network> find_network(std::string_view id);

// explorer + "/tx/" + tx_id + explorer_query.
[[nodiscard]] std::string explorer_tx_url(const Network& network, std::string_view tx_id);

// The explorer page of a transaction id given from outside, which must have
// the network's form: 0x and 64 hex digits on EVM networks (written in lower
// case), a 64-byte signature in base58 on Solana. Anything else is refused
// with "invalid transaction id", so no text can reach the address but an id.
[[nodiscard]] Result<std::string> checked_explorer_tx_url(const Network& network,
                                                          std::string_view tx_id);

}  // namespace tollvane::networks

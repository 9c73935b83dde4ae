#include "networks/network.hpp"

#include <array>
#include <cstdlib>
#include <optional>

#include "base/unicode.hpp"

namespace tollvane::networks {

namespace {

struct Row {
  std::string_view id;
  std::string_view name;
  std::string_view symbol;
  ChainKind kind;
  std::uint64_t chain_id;
  std::uint8_t decimals;
  bool testnet;
  std::string_view rpc_url;
  std::string_view explorer;
  std::string_view explorer_query;
};

constexpr std::string_view kSolanaMainnetRpc = "https://api.mainnet-beta.solana.com";

// One provider for every EVM network, so a user who trusts it trusts one party.
constexpr std::array<Row, 11> kRows{{
    {"ethereum", "Ethereum", "ETH", ChainKind::evm, 1, 18, false,
     "https://ethereum-rpc.publicnode.com", "https://etherscan.io", ""},
    {"base", "Base", "ETH", ChainKind::evm, 8453, 18, false, "https://base-rpc.publicnode.com",
     "https://basescan.org", ""},
    {"arbitrum", "Arbitrum One", "ETH", ChainKind::evm, 42161, 18, false,
     "https://arbitrum-one-rpc.publicnode.com", "https://arbiscan.io", ""},
    {"optimism", "OP Mainnet", "ETH", ChainKind::evm, 10, 18, false,
     "https://optimism-rpc.publicnode.com", "https://optimistic.etherscan.io", ""},
    {"polygon", "Polygon", "POL", ChainKind::evm, 137, 18, false,
     "https://polygon-bor-rpc.publicnode.com", "https://polygonscan.com", ""},
    {"bsc", "BNB Smart Chain", "BNB", ChainKind::evm, 56, 18, false,
     "https://bsc-rpc.publicnode.com", "https://bscscan.com", ""},
    {"avalanche", "Avalanche C-Chain", "AVAX", ChainKind::evm, 43114, 18, false,
     "https://avalanche-c-chain-rpc.publicnode.com", "https://snowtrace.io", ""},
    {"solana", "Solana", "SOL", ChainKind::solana, 0, 9, false, kSolanaMainnetRpc,
     "https://explorer.solana.com", ""},
    {"sepolia", "Sepolia (testnet)", "ETH", ChainKind::evm, 11155111, 18, true,
     "https://ethereum-sepolia-rpc.publicnode.com", "https://sepolia.etherscan.io", ""},
    {"base-sepolia", "Base Sepolia (testnet)", "ETH", ChainKind::evm, 84532, 18, true,
     "https://base-sepolia-rpc.publicnode.com", "https://sepolia.basescan.org", ""},
    {"solana-devnet", "Solana Devnet", "SOL", ChainKind::solana, 0, 9, true,
     "https://api.devnet.solana.com", "https://explorer.solana.com", "?cluster=devnet"},
}};

// A variable counts only when it is set, valid UTF-8 and not empty.
std::optional<std::string> env_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string override_name(std::string_view id) {
  std::string name = "KEELBOX_RPC_";
  for (char c : id) {
    if (c == '-') {
      name += '_';
    } else if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    } else {
      name += c;
    }
  }
  return name;
}

Network build(const Row& row) {
  std::string rpc_url(row.rpc_url);
  if (row.id == "solana") {
    if (auto url = env_value("SOLANA_RPC_URL")) rpc_url = std::move(*url);
  }
  if (auto url = env_value(override_name(row.id))) rpc_url = std::move(*url);
  return Network{
      .id = std::string(row.id),
      .name = std::string(row.name),
      .symbol = std::string(row.symbol),
      .kind = row.kind,
      .chain_id = row.chain_id,
      .decimals = row.decimals,
      .rpc_url = std::move(rpc_url),
      .explorer = std::string(row.explorer),
      .explorer_query = std::string(row.explorer_query),
      .testnet = row.testnet,
  };
}

}  // namespace

std::string_view to_string(ChainKind kind) noexcept {
  return kind == ChainKind::evm ? "evm" : "solana";
}

std::vector<Network> all_networks() {
  std::vector<Network> out;
  out.reserve(kRows.size());
  for (const auto& row : kRows) out.push_back(build(row));
  return out;
}

Result<Network> find_network(std::string_view id) {
  for (const auto& row : kRows) {
    if (row.id == id) return build(row);
  }
  return fail("unknown network '" + std::string(id) + "'");
}

std::string explorer_tx_url(const Network& network, std::string_view tx_id) {
  std::string url = network.explorer;
  url += "/tx/";
  url += tx_id;
  url += network.explorer_query;
  return url;
}

}  // namespace tollvane::networks

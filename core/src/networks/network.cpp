/*
 * Turns a compile-time table of networks into Network records and builds explorer links from them.
 * Lookups go through build, which copies a row into owned strings and lets environment variables
 * replace its endpoint. The static_asserts hold the table to the rules that the lookup and link
 * functions rely on, so a bad row stops the build instead of failing at run time. Transaction ids
 * from outside go through checked_explorer_tx_url, which checks their form before passing them to
 * explorer_tx_url.
 */
#include "networks/network.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "base/ascii.hpp"
#include "base/hex.hpp"
#include "base/unicode.hpp"
#include "keys/base58.hpp"

namespace tollvane::networks {

namespace {

// Holds only views and plain values, so that the table can be constexpr; build makes the owning
// copies.
struct Row {
  std::string_view id;
  std::string_view name;
  std::string_view symbol;
  ChainKind kind;
  // 0 on Solana rows, which have no such number.
  std::uint64_t chain_id;
  std::uint8_t decimals;
  bool testnet;
  // The default endpoint, used when no environment variable replaces it.
  std::string_view rpc_url;
  std::string_view explorer;
  // Appended after the transaction id, so it must start with '?' or be empty.
  std::string_view explorer_query;
  std::string_view genesis_hash;   // Solana: the cluster's; empty where none is fixed
  std::string_view extra_rpc_env;  // a further variable naming the endpoint, or empty
  bool l1_fee_oracle;              // OP stack: an L1 data fee on top of gas, priced on chain
};

constexpr std::string_view kSolanaMainnetRpc = "https://api.mainnet-beta.solana.com";

// One provider for every EVM network, so a user who trusts it trusts one party.
constexpr std::array<Row, 11> kRows{{
    {"ethereum", "Ethereum", "ETH", ChainKind::evm, 1, 18, false,
     "https://ethereum-rpc.publicnode.com", "https://etherscan.io", "", "", "", false},
    {"base", "Base", "ETH", ChainKind::evm, 8453, 18, false, "https://base-rpc.publicnode.com",
     "https://basescan.org", "", "", "", true},
    {"arbitrum", "Arbitrum One", "ETH", ChainKind::evm, 42161, 18, false,
     "https://arbitrum-one-rpc.publicnode.com", "https://arbiscan.io", "", "", "", false},
    {"optimism", "OP Mainnet", "ETH", ChainKind::evm, 10, 18, false,
     "https://optimism-rpc.publicnode.com", "https://optimistic.etherscan.io", "", "", "", true},
    {"polygon", "Polygon", "POL", ChainKind::evm, 137, 18, false,
     "https://polygon-bor-rpc.publicnode.com", "https://polygonscan.com", "", "", "", false},
    {"bsc", "BNB Smart Chain", "BNB", ChainKind::evm, 56, 18, false,
     "https://bsc-rpc.publicnode.com", "https://bscscan.com", "", "", "", false},
    {"avalanche", "Avalanche C-Chain", "AVAX", ChainKind::evm, 43114, 18, false,
     "https://avalanche-c-chain-rpc.publicnode.com", "https://snowtrace.io", "", "", "", false},
    {"solana", "Solana", "SOL", ChainKind::solana, 0, 9, false, kSolanaMainnetRpc,
     "https://explorer.solana.com", "", kSolanaMainnetGenesis, "SOLANA_RPC_URL", false},
    {"sepolia", "Sepolia (testnet)", "ETH", ChainKind::evm, 11155111, 18, true,
     "https://ethereum-sepolia-rpc.publicnode.com", "https://sepolia.etherscan.io", "", "", "",
     false},
    {"base-sepolia", "Base Sepolia (testnet)", "ETH", ChainKind::evm, 84532, 18, true,
     "https://base-sepolia-rpc.publicnode.com", "https://sepolia.basescan.org", "", "", "", true},
    {"solana-devnet", "Solana Devnet", "SOL", ChainKind::solana, 0, 9, true,
     "https://api.devnet.solana.com", "https://explorer.solana.com", "?cluster=devnet",
     kSolanaDevnetGenesis, "", false},
}};

// The table is checked as it is compiled.

template <typename Pred>
constexpr bool every_row(Pred pred) {
  return std::ranges::all_of(kRows, pred);
}

// No two rows that `counts` keeps share `key`.
template <typename Key, typename Counts>
constexpr bool distinct(Key key, Counts counts) {
  // Compares each pair once. A pair counts only if both rows pass the filter, so rows that share a
  // placeholder such as chain id 0 can be left out.
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    for (std::size_t j = i + 1; j < kRows.size(); ++j) {
      if (counts(kRows[i]) && counts(kRows[j]) && key(kRows[i]) == key(kRows[j])) return false;
    }
  }
  return true;
}

constexpr bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

constexpr bool is_env_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Base58 of 32 bytes: 32 to 44 characters of the Bitcoin alphabet.
constexpr bool is_genesis_hash(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  // 32 zero bytes encode as 32 '1' characters, and the largest 32-byte value needs 44. Only length
  // and alphabet are tested here; nothing is decoded.
  return text.size() >= 32 && text.size() <= 44 &&
         std::ranges::all_of(text, [&](char c) { return kAlphabet.find(c) != kAlphabet.npos; });
}

constexpr bool is_evm(const Row& row) {
  return row.kind == ChainKind::evm;
}

// This also catches an array size larger than the number of rows listed: the surplus rows would be
// value-initialised and have an empty id.
static_assert(every_row([](const Row& r) {
                return !r.id.empty() && std::ranges::all_of(r.id, is_id_char);
              }),
              "ids are lower-case letters, digits and '-', so their KEELBOX_RPC_ names differ");
// find_network returns the first match, so a repeated id would make the later row unreachable.
static_assert(distinct([](const Row& r) { return r.id; }, [](const Row&) { return true; }),
              "every id is listed once");
static_assert(every_row([](const Row& r) { return !r.name.empty() && !r.symbol.empty(); }),
              "every network has a name and a symbol");
static_assert(every_row([](const Row& r) {
                return !is_evm(r) || (r.chain_id != 0 && r.decimals == 18);
              }),
              "EVM networks have a chain id and 18 decimals");
// Solana rows are filtered out because they all hold 0.
static_assert(distinct([](const Row& r) { return r.chain_id; }, is_evm),
              "no two EVM networks share a chain id");
static_assert(every_row([](const Row& r) {
                return is_evm(r) || (r.chain_id == 0 && r.decimals == 9);
              }),
              "Solana clusters have no chain id and 9 decimals");
static_assert(every_row([](const Row& r) {
                return is_evm(r) ? r.genesis_hash.empty() : is_genesis_hash(r.genesis_hash);
              }),
              "each Solana cluster has a genesis hash to check nodes against; EVM networks none");
// EVM rows are filtered out because their hash is empty, and those empty values would count as
// duplicates.
static_assert(distinct([](const Row& r) { return r.genesis_hash; },
                       [](const Row& r) { return !r.genesis_hash.empty(); }),
              "no two clusters share a genesis hash");
static_assert(every_row([](const Row& r) { return is_evm(r) || !r.l1_fee_oracle; }),
              "only EVM networks can charge an L1 data fee");
// explorer_tx_url joins the parts without looking at them: a trailing '/' on the explorer would
// give "//tx/", and a query without '?' would run into the transaction id.
static_assert(every_row([](const Row& r) {
                return r.rpc_url.starts_with("https://") && r.explorer.starts_with("https://") &&
                       !r.explorer.ends_with('/') &&
                       (r.explorer_query.empty() || r.explorer_query.starts_with('?'));
              }),
              "built-in endpoints and explorers are https; explorer_tx_url adds the path");
// An empty name passes, since all_of is true for no characters; build then skips that lookup.
static_assert(every_row([](const Row& r) {
                return std::ranges::all_of(r.extra_rpc_env, is_env_char);
              }),
              "a further endpoint variable is an upper-case name");

// A variable counts only when it is set, valid UTF-8 and not empty.
std::optional<std::string> env_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Treating an empty variable as unset keeps the default endpoint instead of replacing it with an
  // empty one.
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Maps "base-sepolia" to KEELBOX_RPC_BASE_SEPOLIA. Ids contain neither '_' nor capitals, so two
// different ids cannot end up with the same variable name.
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
  // Later assignments win. For "solana" the table's endpoint gives way to SOLANA_RPC_URL, and that
  // gives way to KEELBOX_RPC_SOLANA; keep this order so that the network's own variable has the
  // last word.
  if (!row.extra_rpc_env.empty()) {
    if (auto url = env_value(std::string(row.extra_rpc_env))) rpc_url = std::move(*url);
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
      .genesis_hash = std::string(row.genesis_hash),
      .l1_fee_oracle = row.l1_fee_oracle,
  };
}

}  // namespace

// Anything other than evm reads as "solana", so a third ChainKind would need its own case here.
std::string_view to_string(ChainKind kind) noexcept {
  return kind == ChainKind::evm ? "evm" : "solana";
}

std::vector<Network> all_networks() {
  std::vector<Network> out;
  out.reserve(kRows.size());
  // Table order is the order callers receive.
  for (const auto& row : kRows) out.push_back(build(row));
  return out;
}

Result<Network> find_network(std::string_view id) {
  for (const auto& row : kRows) {
    // The environment is consulted only for the row that matches.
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

Result<std::string> checked_explorer_tx_url(const Network& network, std::string_view tx_id) {
  if (network.kind == ChainKind::evm) {
    // substr throws when the start lies past the end, so it is capped at the text's length: an id
    // of "0" gives empty digits and is refused below. A valid id is 66 characters in all, and the
    // prefix test is case-sensitive, so "0X" is refused.
    const std::string_view digits = tx_id.substr(std::min<std::size_t>(2, tx_id.size()));
    if (!tx_id.starts_with("0x") || digits.size() != 64 || !is_hex_digits(digits)) {
      return fail("invalid transaction id");
    }
    // Ids that differ only in the case of their digits give the same link.
    return explorer_tx_url(network, ascii_lower(tx_id));
  }
  constexpr std::size_t kSignatureBytes = 64;
  auto signature = keys::from_base58(tx_id, kSignatureBytes);
  // Leading zero bytes and short values would decode too; only the canonical
  // text of 64 bytes is a signature.
  if (!signature || signature->size() != kSignatureBytes || keys::to_base58(*signature) != tx_id) {
    return fail("invalid transaction id");
  }
  return explorer_tx_url(network, tx_id);
}

}  // namespace tollvane::networks

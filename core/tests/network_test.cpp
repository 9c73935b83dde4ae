/*
 * Checks the built-in network table, lookup by id, endpoint overrides from the environment and
 * explorer links. The fixture first clears the override variables, so tests see the built-in
 * values and then set their own overrides for a limited scope. Lookups read the environment anew
 * each time, so a change shows in the very next call.
 */
#include "networks/network.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_wallet_env.hpp"

namespace tollvane::networks {
namespace {

using testing_support::ScopedEnv;

// A network's override variable has to be listed here, or a value set on the developer's machine
// would leak into the tests.
constexpr const char* kOverrides[] = {
    "KEELBOX_RPC_ETHEREUM",     "KEELBOX_RPC_BASE",          "KEELBOX_RPC_ARBITRUM",
    "KEELBOX_RPC_OPTIMISM",     "KEELBOX_RPC_POLYGON",       "KEELBOX_RPC_BSC",
    "KEELBOX_RPC_AVALANCHE",    "KEELBOX_RPC_SOLANA",        "KEELBOX_RPC_SEPOLIA",
    "KEELBOX_RPC_BASE_SEPOLIA", "KEELBOX_RPC_SOLANA_DEVNET", "SOLANA_RPC_URL",
};

// Every test starts from an environment without overrides.
class NetworkTest : public ::testing::Test {
 protected:
  // Passing nullopt unsets the variable. The guards are kept as members so that the cleared state
  // lasts for the whole test.
  NetworkTest() {
    for (const char* name : kOverrides)
      cleared_.emplace_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  // Returns a copy because the lookup result is a temporary. The id must be a known one, as the
  // result is dereferenced unchecked.
  std::string url_of(std::string_view id) { return find_network(id)->rpc_url; }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

TEST_F(NetworkTest, TableOrderAndFields) {
  const auto all = all_networks();
  std::vector<std::string> ids;
  for (const auto& n : all) ids.push_back(n.id);
  // A vector, unlike the sets below, makes the order of the table part of the check.
  EXPECT_EQ(ids, (std::vector<std::string>{"ethereum", "base", "arbitrum", "optimism", "polygon",
                                           "bsc", "avalanche", "solana", "sepolia", "base-sepolia",
                                           "solana-devnet"}));
  std::set<std::string> testnets;
  std::set<std::string> l1_fee_oracles;
  for (const auto& n : all) {
    if (n.testnet) testnets.insert(n.id);
    if (n.l1_fee_oracle) l1_fee_oracles.insert(n.id);
    EXPECT_TRUE(n.rpc_url.starts_with("https://")) << n.id;
    EXPECT_TRUE(n.explorer.starts_with("https://")) << n.id;
    // Links are built by appending "/tx/" and the hash, so a trailing slash here would double up.
    EXPECT_FALSE(n.explorer.ends_with("/")) << n.id;
    if (n.kind == ChainKind::solana) {
      EXPECT_EQ(n.chain_id, 0u);
      EXPECT_EQ(n.decimals, 9);
      EXPECT_EQ(n.symbol, "SOL");
    } else {
      EXPECT_NE(n.chain_id, 0u);
      EXPECT_EQ(n.decimals, 18);
    }
  }
  EXPECT_EQ(testnets, (std::set<std::string>{"sepolia", "base-sepolia", "solana-devnet"}));
  // The OP-stack networks, whose fee ceiling must include the L1 data fee.
  EXPECT_EQ(l1_fee_oracles, (std::set<std::string>{"base", "optimism", "base-sepolia"}));
  EXPECT_EQ(find_network("base")->chain_id, 8453u);
  EXPECT_EQ(find_network("polygon")->symbol, "POL");
  EXPECT_EQ(find_network("sepolia")->chain_id, 11155111u);
}

TEST_F(NetworkTest, LookupIsExact) {
  EXPECT_TRUE(find_network("ethereum"));
  // Case, surrounding spaces and an underscore in place of the hyphen all count, and the error
  // quotes the id exactly as given.
  for (std::string_view id : {"Ethereum", " ethereum", "ethereum ", "", "base_sepolia"}) {
    auto n = find_network(id);
    ASSERT_FALSE(n) << id;
    EXPECT_EQ(n.error().message(), "unknown network '" + std::string(id) + "'");
  }
  EXPECT_EQ(find_network("").error().message(), "unknown network ''");
}

TEST_F(NetworkTest, OverridesAreReadAtEveryLookup) {
  const std::string builtin_solana = url_of("solana");
  const std::string builtin_devnet = url_of("solana-devnet");
  const std::string builtin_base = url_of("base");
  {
    ScopedEnv solana_url("SOLANA_RPC_URL", "http://127.0.0.1:1/sol");
    EXPECT_EQ(url_of("solana"), "http://127.0.0.1:1/sol");
    EXPECT_EQ(url_of("solana-devnet"), builtin_devnet);
    // Both variables are set at this point, and the network's own one wins over SOLANA_RPC_URL,
    // which never affects devnet.
    ScopedEnv own("KEELBOX_RPC_SOLANA", "http://127.0.0.1:2/own");
    EXPECT_EQ(url_of("solana"), "http://127.0.0.1:2/own");
  }
  EXPECT_EQ(url_of("solana"), builtin_solana);
  {
    // The hyphen in the id becomes an underscore in the variable name. The shared prefix must not
    // let this value reach "base".
    ScopedEnv base_sepolia("KEELBOX_RPC_BASE_SEPOLIA", " http://x ");
    EXPECT_EQ(url_of("base-sepolia"), " http://x ");  // taken exactly as written
    EXPECT_EQ(url_of("base"), builtin_base);
    ScopedEnv base("KEELBOX_RPC_BASE", "http://base");
    EXPECT_EQ(url_of("base"), "http://base");
    EXPECT_EQ(url_of("base-sepolia"), " http://x ");
  }
  {
    ScopedEnv empty("KEELBOX_RPC_BASE", "");
    // The byte 0xff cannot occur in UTF-8, so this override is ignored and the built-in address
    // stays.
    ScopedEnv bad_utf8("KEELBOX_RPC_SOLANA_DEVNET", "http://\xff");
    EXPECT_EQ(url_of("base"), builtin_base);
    EXPECT_EQ(url_of("solana-devnet"), builtin_devnet);
  }
}

TEST_F(NetworkTest, ExplorerLinks) {
  EXPECT_EQ(explorer_tx_url(*find_network("ethereum"), "0xabc"), "https://etherscan.io/tx/0xabc");
  const auto devnet = explorer_tx_url(*find_network("solana-devnet"), "5sig");
  // Devnet shares its explorer with mainnet and needs the cluster query, which must come after the
  // signature.
  EXPECT_TRUE(devnet.ends_with("/tx/5sig?cluster=devnet")) << devnet;
  EXPECT_TRUE(explorer_tx_url(*find_network("solana"), "5sig").ends_with("/tx/5sig"));
}

}  // namespace
}  // namespace tollvane::networks

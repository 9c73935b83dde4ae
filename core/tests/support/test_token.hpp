#pragma once
// An ERC-20 token deployed on a Hardhat node and minted to `owner`, through
// the integration tests' own deployer (tests/integration/peers.py).

#include <string>

#include "support/run_program.hpp"

namespace tollvane::test {

// The token's address, or an empty string with the deployer's output in
// `problem`.
inline std::string deploy_test_token(const std::string& node_url, const std::string& owner,
                                     const std::string& amount, std::string& problem) {
  const char* deploy = R"(import sys
sys.path.insert(0, sys.argv[1])
from peers import EvmNode
node = EvmNode()
node.url = sys.argv[2]
node.accounts = node.rpc("eth_accounts")
token = node.deploy_token("Test Dollar", "TUSD", 6)
node.mint(token, sys.argv[3], int(sys.argv[4]))
print(token)
)";
  const auto deployed = run_program(
      {"python3", "-c", deploy, TOLLVANE_SOURCE_DIR "/tests/integration", node_url, owner, amount});
  if (deployed.exit_status != 0) {
    problem = deployed.out;
    return {};
  }
  return deployed.out.substr(0, deployed.out.find('\n'));
}

}  // namespace tollvane::test

#pragma once
// The symbol and decimals a send uses for an ERC-20 token, read among the
// other calls of the send.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "rpc/batch_call.hpp"

namespace tollvane::send {

struct TokenAsset {
  std::string symbol;
  std::uint8_t decimals = 0;
};

// A built-in token keeps its compiled symbol and decimals. A custom token
// keeps its saved symbol, but its decimals are asked again: a saved file may
// have been altered, and amounts scaled with wrong decimals move the wrong sum.
// Any other contract is asked for both. The constructor adds the reads to
// `calls`; asset() judges them once the set has been sent. Errors of asset(): those of the reads,
// "<symbol>: the token's decimals on chain (<n>) differ from the saved ones (<m>); remove it and
// add it again".
class TokenAssetReads {
 public:
  TokenAssetReads(rpc::CallSet& calls, const networks::Network& network,
                  const keys::EvmAddress& contract);

  // What the lists say, before any answer: nothing for a contract off them.
  [[nodiscard]] const std::optional<TokenAsset>& listed() const { return listed_; }
  [[nodiscard]] Result<TokenAsset> asset(rpc::CallSet& calls) const;

 private:
  std::optional<TokenAsset> listed_;
  std::optional<std::size_t> symbol_;
  std::optional<std::size_t> decimals_;
};

}  // namespace tollvane::send

/*
 * Finds a token's symbol and decimals in two phases around a CallSet that the caller shares with
 * its own reads. The constructor queues what is needed and keeps the handles, the caller sends the
 * set, and asset() takes the replies from that same set. Which optional members are filled tells
 * asset() which case it is in.
 */
#include "send/evm_token_asset.hpp"

#include "evm/abi.hpp"
#include "evm/reads.hpp"
#include "evm/requests.hpp"
#include "portfolio/token_list.hpp"

namespace tollvane::send {

TokenAssetReads::TokenAssetReads(rpc::CallSet& calls, const networks::Network& network,
                                 const keys::EvmAddress& contract) {
  // Lists hold addresses as the params write them.
  const std::string wanted = evm::address_param(contract);
  for (const auto& entry : portfolio::token_list(network.id)) {
    if (entry.address != wanted) continue;
    listed_ = TokenAsset{entry.symbol, entry.decimals};
    if (portfolio::find_builtin(network.id, entry.address) == nullptr) {
      decimals_ = calls.add(network.rpc_url, evm::requests::token_decimals(contract));
    }
    return;
  }
  // Both reads are queued together, which is why asset() may dereference decimals_ after testing
  // symbol_ alone.
  symbol_ = calls.add(network.rpc_url, evm::requests::token_symbol(contract));
  decimals_ = calls.add(network.rpc_url, evm::requests::token_decimals(contract));
}

Result<TokenAsset> TokenAssetReads::asset(rpc::CallSet& calls) const {
  if (symbol_) {
    auto symbol = evm::from_reply::token_symbol(calls.take(*symbol_));
    auto decimals = evm::from_reply::token_decimals(calls.take(*decimals_));
    if (!symbol) return fail(std::move(symbol).error());
    if (!decimals) return fail(std::move(decimals).error());
    return TokenAsset{std::move(*symbol), *decimals};
  }
  if (decimals_) {
    auto on_chain = evm::from_reply::token_decimals(calls.take(*decimals_));
    if (!on_chain) return fail(std::move(on_chain).error());
    if (*on_chain != listed_->decimals) {
      return fail(listed_->symbol + ": the token's decimals on chain (" +
                  std::to_string(*on_chain) + ") differ from the saved ones (" +
                  std::to_string(listed_->decimals) + "); remove it and add it again");
    }
  }
  // Reached only when the constructor matched a list entry, so listed_ is set here.
  return *listed_;
}

}  // namespace tollvane::send

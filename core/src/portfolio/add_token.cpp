/*
 * Checks the network and the address, reads code, symbol and decimals from the chain one after
 * another, and only then stores the entry in the settings. Each step returns its own error at
 * once, so later reads are not made after a failure.
 */
#include "portfolio/add_token.hpp"

#include <algorithm>

#include "evm/reads.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"

namespace tollvane::portfolio {

Result<TokenEntry> add_token(std::string_view network_id, std::string_view address) {
  auto network = networks::find_network(network_id);
  if (!network) return fail(std::move(network).error());
  if (network->kind == networks::ChainKind::solana) {
    return fail(
        "custom tokens are only for EVM networks (Solana tokens are detected automatically)");
  }
  auto contract = keys::parse_evm_address(address);
  if (!contract) return fail(std::move(contract).error());
  auto code = evm::has_code(*network, *contract);
  if (!code) return fail(std::move(code).error());
  if (!*code) return fail("no contract at that address on " + network->name);

  auto symbol = evm::token_symbol(*network, *contract);
  if (!symbol) return fail(std::move(symbol).error());
  auto decimals = evm::token_decimals(*network, *contract);
  if (!decimals) return fail(std::move(decimals).error());
  // The address text is rebuilt from the parsed contract, so two spellings that parse to the same
  // address give the same key for the comparison below.
  TokenEntry entry{network->id, evm::address_param(*contract), std::move(*symbol), *decimals};

  auto saved = update_settings([&](Settings& settings) {
    // Erasing before appending keeps one entry per network and address.
    std::erase_if(settings.tokens, [&](const TokenEntry& t) {
      return t.network == entry.network && t.address == entry.address;
    });
    settings.tokens.push_back(entry);
  });
  if (!saved) return fail(std::move(saved).error());
  return entry;
}

}  // namespace tollvane::portfolio

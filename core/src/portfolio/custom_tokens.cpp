/*
 * Adds and removes the user's own tokens in the settings. Both operations first resolve the
 * network and parse the address through token_target, which refuses Solana. Adding then reads the
 * contract in one round of calls, while removing makes no chain call here and works on the stored
 * list alone. Both change the list inside a callback given to update_settings.
 */
#include "portfolio/custom_tokens.hpp"

#include <algorithm>

#include "evm/reads.hpp"
#include "evm/requests.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "portfolio/token_list.hpp"
#include "rpc/batch_call.hpp"

namespace tollvane::portfolio {
namespace {

struct TokenTarget {
  networks::Network network;
  keys::EvmAddress contract;
};

Result<TokenTarget> token_target(std::string_view network_id, std::string_view address) {
  auto network = networks::find_network(network_id);
  if (!network) return fail(std::move(network).error());
  if (network->kind == networks::ChainKind::solana) {
    return fail(
        "custom tokens are only for EVM networks (Solana tokens are detected automatically)");
  }
  auto contract = keys::parse_evm_address(address);
  if (!contract) return fail(std::move(contract).error());
  return TokenTarget{*network, *contract};
}

}  // namespace

Result<TokenEntry> add_token(std::string_view network_id, std::string_view address) {
  auto target = token_target(network_id, address);
  if (!target) return fail(std::move(target).error());
  const auto& [network, contract] = *target;
  // The three reads go out together and are judged in this order.
  rpc::CallSet calls;
  // Each add returns a handle that is exchanged for its reply after send, so the replies can be
  // taken one by one below.
  const auto code_read = calls.add(network.rpc_url, evm::requests::code(contract));
  const auto symbol_read = calls.add(network.rpc_url, evm::requests::token_symbol(contract));
  const auto decimals_read = calls.add(network.rpc_url, evm::requests::token_decimals(contract));
  calls.send();
  // Judged first so that an address without a contract gets the clear message below instead of an
  // error from its symbol or decimals reply.
  auto code = evm::from_reply::has_code(calls.take(code_read));
  if (!code) return fail(std::move(code).error());
  if (!*code) return fail("no contract at that address on " + network.name);

  auto symbol = evm::from_reply::token_symbol(calls.take(symbol_read));
  if (!symbol) return fail(std::move(symbol).error());
  auto decimals = evm::from_reply::token_decimals(calls.take(decimals_read));
  if (!decimals) return fail(std::move(decimals).error());
  // address_param turns the parsed contract back into text. remove_token builds its key the same
  // way, so an entry is found again however the user spelled the address.
  TokenEntry entry{network.id, evm::address_param(contract), std::move(*symbol), *decimals};

  auto saved = update_settings([&](Settings& settings) -> Result<void> {
    std::erase_if(settings.tokens, [&](const TokenEntry& t) {
      return t.network == entry.network && t.address == entry.address;
    });
    settings.tokens.push_back(entry);
    return {};
  });
  if (!saved) return fail(std::move(saved).error());
  return entry;
}

Result<TokenEntry> remove_token(std::string_view network_id, std::string_view address) {
  auto target = token_target(network_id, address);
  if (!target) return fail(std::move(target).error());
  const auto& network = target->network;
  const auto key = evm::address_param(target->contract);
  const auto same = [&](const TokenEntry& t) {
    return t.network == network.id && t.address == key;
  };
  // Checked before the settings are touched, so a built-in token gets this message and not the one
  // about a missing custom token.
  if (const auto* builtin = find_builtin(network.id, key)) {
    return fail(builtin->symbol + " is built in and cannot be removed");
  }
  TokenEntry removed;
  auto saved = update_settings([&](Settings& settings) -> Result<void> {
    auto found = std::ranges::find_if(settings.tokens, same);
    // Returning an error from the callback makes the miss come back through saved, and
    // remove_token passes it on.
    if (found == settings.tokens.end()) {
      return fail("no custom token at that address on " + network.name);
    }
    // Copied before the erase, which invalidates found. Should the list hold duplicates, all of
    // them go and the first is returned.
    removed = *found;
    std::erase_if(settings.tokens, same);
    return {};
  });
  if (!saved) return fail(std::move(saved).error());
  return removed;
}

}  // namespace tollvane::portfolio

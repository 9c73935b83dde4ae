/*
 * Turns one network's balance reads into display rows in two stages around a shared call set. The
 * constructor queues the calls and keeps their handles in a variant, one shape for EVM and one for
 * Solana. After the caller has sent the set, rows takes the replies and builds the list with the
 * native coin first. Calling rows before the send would leave it without replies to read.
 */
#include "portfolio/network_rows.hpp"

#include <optional>
#include <string>
#include <utility>

#include "amount/amount.hpp"
#include "evm/reads.hpp"
#include "evm/requests.hpp"
#include "solana/reads.hpp"
#include "solana/requests.hpp"

namespace tollvane::portfolio {

namespace {

using networks::ChainKind;
using networks::Network;

AssetBalance amount_row(std::string_view symbol, std::optional<std::string> address,
                        std::uint8_t decimals, u128 raw) {
  return AssetBalance{
      .symbol = std::string(symbol),
      .address = std::move(address),
      .decimals = decimals,
      .raw = raw,
      .amount = amount::format_amount(raw, decimals),
      .error = std::nullopt,
  };
}

// Keeps the token's identity but sets raw to 0, so the error field is what tells an unread balance
// from an empty one.
AssetBalance error_row(const TokenEntry& token, const Error& error) {
  return AssetBalance{
      .symbol = token.symbol,
      .address = token.address,
      .decimals = token.decimals,
      .raw = 0,
      .amount = "?",
      .error = error.outermost(),
  };
}

}  // namespace

// Returns a reference into account, so the result must not outlive it.
const std::string& address_on(const Network& network, const keys::AccountMeta& account) {
  return network.kind == ChainKind::evm ? account.evm : account.sol;
}

// The variant needs a value before the network's kind is known, so it starts as an empty Solana
// that both branches replace.
NetworkRows::NetworkRows(rpc::CallSet& calls, const Network& network, std::string_view address)
    : network_(network), reads_(Solana{}) {
  if (network.kind == ChainKind::solana) {
    reads_ = Solana{
        .lamports = calls.add(network.rpc_url, solana::requests::balance(address)),
        .token_program = calls.add(
            network.rpc_url, solana::requests::token_accounts(address, solana::kTokenProgram)),
        .token_2022_program = calls.add(
            network.rpc_url, solana::requests::token_accounts(address, solana::kToken2022Program)),
    };
    return;
  }
  Evm evm{.owner = keys::parse_evm_address(address), .native = 0, .tokens = {}, .reads = {}};
  // When the address does not parse, no call is queued and native stays 0, which is no handle.
  // evm_rows therefore looks at owner before it takes anything.
  if (evm.owner) {
    evm.native = calls.add(network.rpc_url, evm::requests::balance(*evm.owner));
    for (auto& token : token_list(network.id)) {
      auto contract = keys::parse_evm_address(token.address);
      // One result is pushed for each token, a handle or the parse error, so reads[i] always
      // belongs to tokens[i]. A bad token address costs only its own row.
      evm.reads.push_back(
          contract ? Result<std::size_t>(calls.add(
                         network.rpc_url, evm::requests::token_balance_of(*contract, *evm.owner)))
                   : fail(std::move(contract).error()));
      // Moved last, because the address is still needed for the call above.
      evm.tokens.push_back(std::move(token));
    }
  }
  reads_ = std::move(evm);
}

Result<std::vector<AssetBalance>> NetworkRows::rows(rpc::CallSet& calls) {
  if (auto* evm = std::get_if<Evm>(&reads_)) return evm_rows(calls, *evm);
  return solana_rows(calls, std::get<Solana>(reads_));
}

Result<std::vector<AssetBalance>> NetworkRows::evm_rows(rpc::CallSet& calls, Evm& evm) const {
  if (!evm.owner) return fail(evm.owner.error());
  auto native = evm::from_reply::quantity(calls.take(evm.native));
  // Without the native balance the whole network fails, whereas a token failure further down
  // becomes a row of its own.
  if (!native) return fail(std::move(native).error());
  std::vector<AssetBalance> assets;
  assets.push_back(amount_row(network_.symbol, std::nullopt, network_.decimals, *native));
  for (std::size_t i = 0; i < evm.tokens.size(); ++i) {
    const TokenEntry& token = evm.tokens[i];
    if (!evm.reads[i]) {
      assets.push_back(error_row(token, evm.reads[i].error()));
      continue;
    }
    auto balance = evm::from_reply::word(calls.take(*evm.reads[i]));
    assets.push_back(balance ? amount_row(token.symbol, token.address, token.decimals, *balance)
                             : error_row(token, balance.error()));
  }
  return assets;
}

Result<std::vector<AssetBalance>> NetworkRows::solana_rows(rpc::CallSet& calls,
                                                           const Solana& solana) const {
  auto lamports = solana::from_reply::balance(calls.take(solana.lamports));
  if (!lamports) return fail(std::move(lamports).error());
  // The holdings of both token programs are merged into one list. An error here fails the whole
  // network, since without the replies it is not known which tokens to show error rows for.
  auto holdings = solana::from_reply::token_holdings(calls.take(solana.token_program),
                                                     calls.take(solana.token_2022_program));
  if (!holdings) return fail(std::move(holdings).error());
  std::vector<AssetBalance> assets;
  assets.push_back(amount_row(network_.symbol, std::nullopt, network_.decimals, *lamports));
  for (const auto& h : *holdings) {
    // The symbol is a shortened mint, so the full mint goes into the address field to tell similar
    // rows apart.
    assets.push_back(amount_row(mint_symbol(h.mint), h.mint, h.decimals, h.amount));
  }
  return assets;
}

}  // namespace tollvane::portfolio

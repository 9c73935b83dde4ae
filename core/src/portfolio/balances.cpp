#include "portfolio/balances.hpp"

#include <algorithm>

#include "amount/amount.hpp"
#include "base/unicode.hpp"
#include "evm/reads.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "portfolio/token_list.hpp"
#include "solana/reads.hpp"
#include "storage/vault_file.hpp"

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

AssetBalance token_row(const Network& network, const keys::EvmAddress& owner,
                       const TokenEntry& token) {
  auto contract = keys::parse_evm_address(token.address);
  if (!contract) return error_row(token, contract.error());
  auto balance = evm::token_balance_of(network, *contract, owner);
  if (!balance) return error_row(token, balance.error());
  return amount_row(token.symbol, token.address, token.decimals, *balance);
}

Result<std::vector<AssetBalance>> evm_assets(const Network& network,
                                             std::string_view address_text) {
  auto owner = keys::parse_evm_address(address_text);
  if (!owner) return fail(std::move(owner).error());
  auto native = evm::get_native_balance(network, *owner);
  if (!native) return fail(std::move(native).error());
  std::vector<AssetBalance> assets;
  assets.push_back(amount_row(network.symbol, std::nullopt, network.decimals, *native));
  for (const auto& token : token_list(network.id)) {
    assets.push_back(token_row(network, *owner, token));
  }
  return assets;
}

Result<std::vector<AssetBalance>> solana_assets(const Network& network, std::string_view address) {
  auto lamports = solana::get_balance(network.rpc_url, address);
  if (!lamports) return fail(std::move(lamports).error());
  auto holdings = solana::token_holdings(network.rpc_url, address);
  if (!holdings) return fail(std::move(holdings).error());
  std::vector<AssetBalance> assets;
  assets.push_back(amount_row(network.symbol, std::nullopt, network.decimals, *lamports));
  for (const auto& h : *holdings) {
    assets.push_back(amount_row(mint_symbol(h.mint), h.mint, h.decimals, h.amount));
  }
  return assets;
}

// Byte offsets of the code points of valid UTF-8 text (a mint from a node is
// whatever string it sent, so slice on character boundaries, not bytes).
std::vector<std::size_t> code_point_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); next_utf8_char(text, i)) starts.push_back(i);
  return starts;
}

}  // namespace

std::string mint_symbol(std::string_view mint) {
  const auto starts = code_point_starts(mint);
  const std::size_t n = starts.size();
  const std::size_t head_end = n > 4 ? starts[4] : mint.size();
  const std::size_t tail_begin = n > 4 ? starts[n - 4] : 0;
  std::string out(mint.substr(0, head_end));
  out += "\u2026";
  out += mint.substr(tail_begin);
  return out;
}

Result<Balances> get_balances(std::string_view network_id, std::uint32_t account) {
  auto vault = storage::load_vault();
  if (!vault) return fail(std::move(vault).error());
  auto network = networks::find_network(network_id);
  if (!network) return fail(std::move(network).error());
  const auto& accounts = vault->accounts;
  auto meta = std::ranges::find(accounts, account, &keys::AccountMeta::index);
  if (meta == accounts.end()) return fail("no account with index " + std::to_string(account));

  const bool evm = network->kind == ChainKind::evm;
  const std::string& address = evm ? meta->evm : meta->sol;
  auto assets = evm ? evm_assets(*network, address) : solana_assets(*network, address);
  if (!assets) return fail(std::move(assets).error());
  return Balances{.network = network->id, .address = address, .assets = std::move(*assets)};
}

}  // namespace tollvane::portfolio

#include "portfolio/balances.hpp"

#include <algorithm>

#include "amount/amount.hpp"
#include "base/unicode.hpp"
#include "evm/reads.hpp"
#include "evm/requests.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "portfolio/token_list.hpp"
#include "rpc/batch_call.hpp"
#include "solana/reads.hpp"
#include "solana/requests.hpp"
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

// The reads behind one network's rows go into a set of calls that may hold
// other reads too; once it is sent, rows() makes the rows of their replies.
class EvmRows {
 public:
  EvmRows(rpc::CallSet& calls, const Network& network, std::string_view address)
      : network_(network), owner_(keys::parse_evm_address(address)) {
    if (!owner_) return;
    native_ = calls.add(network.rpc_url, evm::requests::balance(*owner_));
    for (auto& token : token_list(network.id)) {
      auto contract = keys::parse_evm_address(token.address);
      reads_.push_back(
          contract ? Result<std::size_t>(calls.add(
                         network.rpc_url, evm::requests::token_balance_of(*contract, *owner_)))
                   : fail(std::move(contract).error()));
      tokens_.push_back(std::move(token));
    }
  }

  Result<std::vector<AssetBalance>> rows(rpc::CallSet& calls) {
    if (!owner_) return fail(std::move(owner_).error());
    auto native = evm::from_reply::quantity(calls.take(native_));
    if (!native) return fail(std::move(native).error());
    std::vector<AssetBalance> assets;
    assets.push_back(amount_row(network_.symbol, std::nullopt, network_.decimals, *native));
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      const TokenEntry& token = tokens_[i];
      if (!reads_[i]) {
        assets.push_back(error_row(token, reads_[i].error()));
        continue;
      }
      auto balance = evm::from_reply::word(calls.take(*reads_[i]));
      assets.push_back(balance ? amount_row(token.symbol, token.address, token.decimals, *balance)
                               : error_row(token, balance.error()));
    }
    return assets;
  }

 private:
  const Network& network_;
  Result<keys::EvmAddress> owner_;
  std::size_t native_ = 0;
  std::vector<TokenEntry> tokens_;
  std::vector<Result<std::size_t>> reads_;  // each token's call, or why it has none
};

class SolanaRows {
 public:
  SolanaRows(rpc::CallSet& calls, const Network& network, std::string_view address)
      : network_(network),
        lamports_(calls.add(network.rpc_url, solana::requests::balance(address))),
        token_program_(calls.add(network.rpc_url,
                                 solana::requests::token_accounts(address, solana::kTokenProgram))),
        token_2022_program_(calls.add(network.rpc_url, solana::requests::token_accounts(
                                                           address, solana::kToken2022Program))) {}

  Result<std::vector<AssetBalance>> rows(rpc::CallSet& calls) {
    auto lamports = solana::from_reply::balance(calls.take(lamports_));
    if (!lamports) return fail(std::move(lamports).error());
    auto holdings = solana::from_reply::token_holdings(calls.take(token_program_),
                                                       calls.take(token_2022_program_));
    if (!holdings) return fail(std::move(holdings).error());
    std::vector<AssetBalance> assets;
    assets.push_back(amount_row(network_.symbol, std::nullopt, network_.decimals, *lamports));
    for (const auto& h : *holdings) {
      assets.push_back(amount_row(mint_symbol(h.mint), h.mint, h.decimals, h.amount));
    }
    return assets;
  }

 private:
  const Network& network_;
  std::size_t lamports_;
  std::size_t token_program_;
  std::size_t token_2022_program_;
};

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
  rpc::CallSet calls;
  auto assets = [&] {
    if (evm) {
      EvmRows rows(calls, *network, address);
      calls.send();
      return rows.rows(calls);
    }
    SolanaRows rows(calls, *network, address);
    calls.send();
    return rows.rows(calls);
  }();
  if (!assets) return fail(std::move(assets).error());
  return Balances{.network = network->id, .address = address, .assets = std::move(*assets)};
}

}  // namespace tollvane::portfolio

/*
 * Gathers one account's balances on all networks in three phases: queue every network's reads in
 * one call set, send the set, then turn the replies into rows. A vault or account error ends the
 * whole call, while a network's failure is stored in its own entry.
 */
#include "portfolio/all_networks.hpp"

#include <algorithm>
#include <utility>

#include "keys/account.hpp"
#include "networks/network.hpp"
#include "portfolio/network_rows.hpp"
#include "rpc/batch_call.hpp"
#include "storage/vault_file.hpp"

namespace tollvane::portfolio {

Result<std::vector<NetworkHoldings>> get_portfolio(std::uint32_t account) {
  auto vault = storage::load_vault();
  if (!vault) return fail(std::move(vault).error());
  auto meta = keys::find_account(vault->accounts, account);
  if (!meta) return fail(std::move(meta).error());

  const auto networks = networks::all_networks();
  rpc::CallSet calls;
  std::vector<NetworkRows> reads;
  reads.reserve(networks.size());
  for (const auto& network : networks)
    reads.emplace_back(calls, network, address_on(network, *meta));
  calls.send();

  std::vector<NetworkHoldings> holdings;
  holdings.reserve(networks.size());
  // reads was filled in the order of networks, so index i names the same network in both.
  for (std::size_t i = 0; i < networks.size(); ++i) {
    NetworkHoldings entry{.network = networks[i].id, .address = address_on(networks[i], *meta)};
    if (auto rows = reads[i].rows(calls)) {
      // This applies to the native coin too, so a network with nothing on it ends with an empty
      // list and no error.
      std::erase_if(*rows, [](const AssetBalance& row) { return row.raw == 0 && !row.error; });
      entry.assets = std::move(*rows);
    } else {
      entry.error = rows.error().message();
    }
    holdings.push_back(std::move(entry));
  }
  return holdings;
}

}  // namespace tollvane::portfolio

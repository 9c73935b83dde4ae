#pragma once
// The reads behind one network's balance rows, added to a set of calls that
// may hold other networks' reads too, so that every network asked for is read
// in one round.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "keys/account.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "portfolio/balances.hpp"
#include "portfolio/token_list.hpp"
#include "rpc/batch_call.hpp"

namespace tollvane::portfolio {

// The account's address on networks of `network`'s kind.
[[nodiscard]] const std::string& address_on(const networks::Network& network,
                                            const keys::AccountMeta& account);

class NetworkRows {
 public:
  // Adds the network's reads for `address` (the account's address of the
  // network's kind) to `calls`.
  NetworkRows(rpc::CallSet& calls, const networks::Network& network, std::string_view address);

  // Once `calls` is sent: the native coin's row first, then the tokens'. A
  // token that cannot be read is a row with its error; the native read
  // failing (or the Solana token reads) fails the whole network.
  [[nodiscard]] Result<std::vector<AssetBalance>> rows(rpc::CallSet& calls);

 private:
  struct Evm {
    Result<keys::EvmAddress> owner;
    std::size_t native = 0;
    std::vector<TokenEntry> tokens;
    std::vector<Result<std::size_t>> reads;  // each token's call, or why it has none
  };
  struct Solana {
    std::size_t lamports = 0;
    std::size_t token_program = 0;
    std::size_t token_2022_program = 0;
  };

  Result<std::vector<AssetBalance>> evm_rows(rpc::CallSet& calls, Evm& evm) const;
  Result<std::vector<AssetBalance>> solana_rows(rpc::CallSet& calls, const Solana& solana) const;

  const networks::Network& network_;
  std::variant<Evm, Solana> reads_;
};

}  // namespace tollvane::portfolio

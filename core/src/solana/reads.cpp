#include "solana/reads.hpp"

#include "solana/requests.hpp"

namespace tollvane::solana {

Result<void> check_cluster(const networks::Network& network) {
  auto result = rpc::send(network.rpc_url, requests::genesis_hash());
  if (!result) return fail(std::move(result).error());
  return check_genesis_hash(network, *result);
}

Result<std::uint64_t> get_balance(std::string_view rpc_url, std::string_view address) {
  auto result = rpc::send(rpc_url, requests::balance(address));
  if (!result) return fail(std::move(result).error());
  return decode_balance(*result);
}

Result<Blockhash> latest_blockhash(std::string_view rpc_url) {
  auto result = rpc::send(rpc_url, requests::latest_blockhash());
  if (!result) return fail(std::move(result).error());
  return decode_blockhash(*result);
}

Result<std::uint64_t> fee_for_message(std::string_view rpc_url,
                                      std::span<const std::uint8_t> message) {
  auto result = rpc::send(rpc_url, requests::fee_for_message(message));
  if (!result) return fail(std::move(result).error());
  return decode_fee(*result);
}

Result<std::vector<TokenHolding>> token_holdings(std::string_view rpc_url, std::string_view owner) {
  std::vector<TokenHolding> holdings;
  for (std::string_view program : {kTokenProgram, kToken2022Program}) {
    auto result = rpc::send(rpc_url, requests::token_accounts(owner, program));
    if (!result) return fail(std::move(result).error());
    decode_holdings(*result, holdings);
  }
  return holdings;
}

Result<bool> account_exists(std::string_view rpc_url, std::string_view address) {
  auto result = rpc::send(rpc_url, requests::account_info(address));
  if (!result) return fail(std::move(result).error());
  return decode_account_exists(*result);
}

}  // namespace tollvane::solana

#include "solana/reads.hpp"

#include <utility>

#include "solana/requests.hpp"

namespace tollvane::solana {
namespace {

// Sends `call` to the node and decodes its result; a failed call comes back
// unchanged.
template <typename T, typename Decode>
Result<T> read(std::string_view rpc_url, const rpc::MethodCall& call, Decode&& decode) {
  auto result = rpc::send(rpc_url, call);
  if (!result) return fail(std::move(result).error());
  return decode(*result);
}

}  // namespace

Result<void> check_cluster(const networks::Network& network) {
  return read<void>(network.rpc_url, requests::genesis_hash(),
                    [&](const Json& result) { return check_genesis_hash(network, result); });
}

Result<std::uint64_t> get_balance(std::string_view rpc_url, std::string_view address) {
  return read<std::uint64_t>(rpc_url, requests::balance(address), decode_balance);
}

Result<Blockhash> latest_blockhash(std::string_view rpc_url) {
  return read<Blockhash>(rpc_url, requests::latest_blockhash(), decode_blockhash);
}

Result<std::optional<SignatureStatus>> signature_status(std::string_view rpc_url,
                                                        std::string_view signature) {
  return read<std::optional<SignatureStatus>>(rpc_url, requests::signature_status(signature),
                                              decode_signature_status);
}

Result<bool> blockhash_valid(std::string_view rpc_url, std::string_view blockhash) {
  return read<bool>(rpc_url, requests::blockhash_valid(blockhash), decode_blockhash_valid);
}

Result<std::uint64_t> fee_for_message(std::string_view rpc_url,
                                      std::span<const std::uint8_t> message) {
  return read<std::uint64_t>(rpc_url, requests::fee_for_message(message), decode_fee);
}

Result<std::vector<TokenHolding>> token_holdings(std::string_view rpc_url, std::string_view owner) {
  std::vector<TokenHolding> holdings;
  for (std::string_view program : {kTokenProgram, kToken2022Program}) {
    auto page = read<void>(rpc_url, requests::token_accounts(owner, program),
                           [&](const Json& result) -> Result<void> {
                             decode_holdings(result, holdings);
                             return {};
                           });
    if (!page) return fail(std::move(page).error());
  }
  return holdings;
}

Result<bool> account_exists(std::string_view rpc_url, std::string_view address) {
  return read<bool>(rpc_url, requests::account_info(address), decode_account_exists);
}

}  // namespace tollvane::solana

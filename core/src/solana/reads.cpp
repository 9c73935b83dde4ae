/*
 * Ties together the request builders, the RPC transport and the reply decoders. A read sends its
 * request and hands the raw reply to a from_reply function, which passes on a failed call or runs
 * the matching decoder. Callers that send requests themselves can enter at from_reply; account
 * info, rent exemption and epoch have only that half here. Signature status and blockhash validity
 * have no such half and go straight to the shared helper. No state is kept between calls.
 */
#include "solana/reads.hpp"

#include <utility>

#include "solana/requests.hpp"

namespace tollvane::solana {
namespace {

// Decodes a reply; a failed call comes back unchanged.
template <typename T, typename Decode>
Result<T> decoded(Result<Json> reply, Decode&& decode) {
  // The reply is tested before it is dereferenced, since a failed one holds no Json for the
  // decoder.
  if (!reply) return fail(std::move(reply).error());
  return decode(*reply);
}

}  // namespace

namespace from_reply {

Result<void> cluster(const networks::Network& network, Result<Json> reply) {
  // The check needs the network as well as the reply, so a lambda binds it. Capturing by reference
  // works because `decoded` runs the lambda before it returns.
  return decoded<void>(std::move(reply),
                       [&](const Json& result) { return check_genesis_hash(network, result); });
}

Result<std::uint64_t> balance(Result<Json> reply) {
  return decoded<std::uint64_t>(std::move(reply), decode_balance);
}

Result<Blockhash> blockhash(Result<Json> reply) {
  return decoded<Blockhash>(std::move(reply), decode_blockhash);
}

Result<std::uint64_t> fee(Result<Json> reply) {
  return decoded<std::uint64_t>(std::move(reply), decode_fee);
}

Result<bool> account_exists(Result<Json> reply) {
  return decoded<bool>(std::move(reply), decode_account_exists);
}

// The two layers differ: the Result fails for a failed call or a malformed reply, while an empty
// optional is a good answer saying there is no account.
Result<std::optional<AccountInfo>> account_info(Result<Json> reply) {
  return decoded<std::optional<AccountInfo>>(std::move(reply), decode_account_info);
}

Result<std::uint64_t> rent_exemption(Result<Json> reply) {
  return decoded<std::uint64_t>(std::move(reply), decode_rent_exemption);
}

Result<std::uint64_t> epoch(Result<Json> reply) {
  return decoded<std::uint64_t>(std::move(reply), decode_epoch);
}

Result<std::vector<TokenHolding>> token_holdings(Result<Json> token_program,
                                                 Result<Json> token_2022_program) {
  // Both replies append to one list, which keeps the program order. If either call failed the
  // whole list is dropped, so a partial list is not mistaken for a complete one.
  std::vector<TokenHolding> holdings;
  // Pointers let each reply be moved from; a braced list of the replies themselves would copy
  // them.
  for (Result<Json>* page : {&token_program, &token_2022_program}) {
    // The lambda reports success itself once the holdings are added, so only a failed call ends
    // the loop early.
    auto read = decoded<void>(std::move(*page), [&](const Json& result) -> Result<void> {
      decode_holdings(result, holdings);
      return {};
    });
    if (!read) return fail(std::move(read).error());
  }
  return holdings;
}

}  // namespace from_reply

Result<void> check_cluster(const networks::Network& network) {
  return from_reply::cluster(network, rpc::send(network.rpc_url, requests::genesis_hash()));
}

Result<std::uint64_t> get_balance(std::string_view rpc_url, std::string_view address) {
  return from_reply::balance(rpc::send(rpc_url, requests::balance(address)));
}

Result<Blockhash> latest_blockhash(std::string_view rpc_url) {
  return from_reply::blockhash(rpc::send(rpc_url, requests::latest_blockhash()));
}

Result<std::optional<SignatureStatus>> signature_status(std::string_view rpc_url,
                                                        std::string_view signature) {
  return decoded<std::optional<SignatureStatus>>(
      rpc::send(rpc_url, requests::signature_status(signature)), decode_signature_status);
}

Result<bool> blockhash_valid(std::string_view rpc_url, std::string_view blockhash) {
  return decoded<bool>(rpc::send(rpc_url, requests::blockhash_valid(blockhash)),
                       decode_blockhash_valid);
}

Result<std::uint64_t> fee_for_message(std::string_view rpc_url,
                                      std::span<const std::uint8_t> message) {
  return from_reply::fee(rpc::send(rpc_url, requests::fee_for_message(message)));
}

Result<std::vector<TokenHolding>> token_holdings(std::string_view rpc_url, std::string_view owner) {
  // The second program is asked only once the first has answered.
  auto first = rpc::send(rpc_url, requests::token_accounts(owner, kTokenProgram));
  // Without this exit the second request would still go out, only for from_reply to return the
  // first one's error.
  if (!first) return fail(std::move(first).error());
  return from_reply::token_holdings(
      std::move(first), rpc::send(rpc_url, requests::token_accounts(owner, kToken2022Program)));
}

Result<bool> account_exists(std::string_view rpc_url, std::string_view address) {
  // This is the same getAccountInfo request that from_reply::account_info decodes, so one reply
  // can serve either question.
  return from_reply::account_exists(rpc::send(rpc_url, requests::account_info(address)));
}

}  // namespace tollvane::solana

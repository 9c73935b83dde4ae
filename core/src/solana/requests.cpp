/*
 * Builds the method name and parameter array of each Solana RPC call; sending is left to the
 * caller. Parameters are positional, so their order in the array is part of the call, and an
 * options object goes last. Byte inputs are turned into base64 text first.
 */
#include "solana/requests.hpp"

#include <string>

#include "solana/base64.hpp"

namespace tollvane::solana::requests {
namespace {

Json confirmed() {
  return Json{{"commitment", "confirmed"}};
}

Json confirmed(std::string_view encoding) {
  return Json{{"commitment", "confirmed"}, {"encoding", encoding}};
}

std::string base64(std::span<const std::uint8_t> bytes) {
  return to_base64(bytes);
}

}  // namespace

MethodCall genesis_hash() {
  return {"getGenesisHash", Json::array()};
}

MethodCall balance(std::string_view address) {
  return {"getBalance", Json::array({address, confirmed()})};
}

MethodCall latest_blockhash() {
  return {"getLatestBlockhash", Json::array({confirmed()})};
}

MethodCall fee_for_message(std::span<const std::uint8_t> message) {
  return {"getFeeForMessage", Json::array({base64(message), confirmed()})};
}

MethodCall token_accounts(std::string_view owner, std::string_view program) {
  // With "jsonParsed" the node returns the token accounts as decoded fields rather than raw bytes.
  return {"getTokenAccountsByOwner",
          Json::array({owner, Json{{"programId", program}}, confirmed("jsonParsed")})};
}

MethodCall account_info(std::string_view address) {
  // decode_account_info accepts only data labelled "base64", so the encoding here must match it.
  return {"getAccountInfo", Json::array({address, confirmed("base64")})};
}

MethodCall rent_exemption(std::size_t account_size) {
  return {"getMinimumBalanceForRentExemption", Json::array({account_size, confirmed()})};
}

MethodCall epoch_info() {
  return {"getEpochInfo", Json::array({confirmed()})};
}

MethodCall send_transaction(std::span<const std::uint8_t> transaction) {
  // The encoding is named because the node would otherwise read base58. Preflight uses "confirmed"
  // like the blockhash read; at the default "finalized" level a fresh blockhash could still be
  // unknown.
  return {"sendTransaction",
          Json::array({base64(transaction),
                       Json{{"encoding", "base64"}, {"preflightCommitment", "confirmed"}}})};
}

MethodCall signature_status(std::string_view signature) {
  // The method takes a list of signatures, hence the nested array. Without the history flag the
  // node looks only in its cache of recent statuses.
  return {"getSignatureStatuses",
          Json::array({Json::array({signature}), Json{{"searchTransactionHistory", true}}})};
}

MethodCall blockhash_valid(std::string_view blockhash) {
  return {"isBlockhashValid", Json::array({blockhash, confirmed()})};
}

}  // namespace tollvane::solana::requests

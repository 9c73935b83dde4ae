/*
 * Turns the JSON results of Solana RPC reads into plain values. Each decoder walks down with
 * member(), which passes nullptr along, so a missing level shows up at one final test. Most report
 * a malformed reply as an error, but the fee falls back to a constant, holdings skip bad entries
 * and the existence test answers false. The functions share no state.
 */
#include "solana/decoders.hpp"

#include <algorithm>
#include <optional>

#include "keys/base58.hpp"
#include "solana/json_access.hpp"

namespace tollvane::solana {
namespace {

// A token amount in base units: decimal digits with at most one leading '+'.
std::optional<u128> parse_amount(const Json* value) {
  // "+5" gives 5, while "", "+" and "++5" give nothing. A JSON number is refused too, since
  // amounts arrive as strings.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string_view text = value->get_ref<const std::string&>();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return u128_from_digits(text);
}

}  // namespace

Result<std::uint64_t> decode_balance(const Json& result) {
  const auto lamports = as_u64(member(&result, "value"));
  if (!lamports) return fail("bad getBalance response");
  return *lamports;
}

Result<Blockhash> decode_blockhash(const Json& result) {
  const Json* text = member(member(&result, "value"), "blockhash");
  if (text == nullptr || !text->is_string()) return fail("no blockhash");
  // The second argument caps the decoded length at 32 bytes, so the error is either a bad
  // character or too much data.
  const auto bytes = keys::from_base58(text->get_ref<const std::string&>(), Blockhash{}.size());
  if (!bytes) {
    return fail(bytes.error() == keys::Base58Error::bad_character ? "invalid base58 character"
                                                                  : "blockhash too long");
  }
  // A shorter value passes the cap, and copying it would leave the end of `out` unset.
  if (bytes->size() != Blockhash{}.size()) return fail("bad blockhash");
  Blockhash out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// A null or malformed value gives kFallbackFeeLamports, so a caller cannot tell an estimate from
// the node's answer.
std::uint64_t decode_fee(const Json& result) noexcept {
  return as_u64(member(&result, "value")).value_or(kFallbackFeeLamports);
}

void decode_holdings(const Json& result, std::vector<TokenHolding>& out) {
  const Json* accounts = member(&result, "value");
  if (accounts == nullptr || !accounts->is_array()) return;
  for (const Json& account : *accounts) {
    const Json* info = member(member(member(&account, "account"), "data"), "parsed");
    info = member(info, "info");
    const Json* token_amount = member(info, "tokenAmount");
    const auto amount = parse_amount(member(token_amount, "amount"));
    // Skips empty token accounts as well as unreadable ones, which keeps TokenHolding's amount
    // above zero.
    if (!amount || *amount == 0) continue;
    const Json* mint = member(info, "mint");
    const auto decimals = as_u64(member(token_amount, "decimals")).value_or(0);
    out.push_back({*amount, mint != nullptr && mint->is_string() ? mint->get<std::string>() : "",
                   static_cast<std::uint8_t>(decimals & 0xff)});
  }
}

// False covers both a null value and a reply without one.
bool decode_account_exists(const Json& result) noexcept {
  const Json* value = member(&result, "value");
  return value != nullptr && !value->is_null();
}

Result<std::uint64_t> decode_rent_exemption(const Json& result) {
  const auto lamports = as_u64(&result);
  if (!lamports) return fail("bad getMinimumBalanceForRentExemption response");
  return *lamports;
}

Result<std::uint64_t> decode_epoch(const Json& result) {
  const auto epoch = as_u64(member(&result, "epoch"));
  if (!epoch) return fail("bad getEpochInfo response");
  return *epoch;
}

Result<void> check_genesis_hash(const networks::Network& network, const Json& result) {
  // A local or custom cluster has no hash to hold it to.
  if (network.genesis_hash.empty()) return {};
  // The type test must come first, because get_ref throws on a value that is not a string.
  if (!result.is_string() || result.get_ref<const std::string&>() != network.genesis_hash) {
    return fail("RPC node is on a different Solana cluster than " + network.name +
                ". Refusing to continue.");
  }
  return {};
}

Result<std::optional<SignatureStatus>> decode_signature_status(const Json& result) {
  const Json* list = member(&result, "value");
  // One signature was asked about, so exactly one entry must come back.
  if (list == nullptr || !list->is_array() || list->size() != 1) {
    return fail("bad getSignatureStatuses response");
  }
  const Json& entry = (*list)[0];
  if (entry.is_null()) return std::nullopt;
  const Json* level = member(&entry, "confirmationStatus");
  const auto slot = as_u64(member(&entry, "slot"));
  // A missing "err" is malformed, not a success. It also has to be ruled out before the const
  // lookup below, which requires the key to exist.
  if (level == nullptr || !level->is_string() || !slot || !entry.contains("err")) {
    return fail("bad getSignatureStatuses response");
  }
  // A lower level such as "processed" counts as not landed yet, even if it already carries an
  // error.
  if (*level != "confirmed" && *level != "finalized") return std::nullopt;
  const Json& error = entry["err"];
  return SignatureStatus{.failed = !error.is_null(),
                         .error = error.is_null() ? "" : error.dump(),
                         .slot = *slot,
                         .finalized = *level == "finalized"};
}

Result<bool> decode_blockhash_valid(const Json& result) {
  const Json* value = member(&result, "value");
  if (value == nullptr || !value->is_boolean()) return fail("bad isBlockhashValid response");
  return value->get<bool>();
}

}  // namespace tollvane::solana

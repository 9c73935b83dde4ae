// Any JSON as the result of every Solana read: no crash, no exception, and
// the decoders agree with each other where their rules overlap.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keys/base58.hpp"
#include "solana/decoders.hpp"

namespace {

using tollvane::Json;
namespace solana = tollvane::solana;

tollvane::networks::Network network(std::string id) {
  auto net = tollvane::networks::find_network(id).value_or(tollvane::networks::Network{});
  net.id = std::move(id);
  net.name = "Cluster";
  net.kind = tollvane::networks::ChainKind::solana;
  return net;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json result =
      Json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (result.is_discarded()) return 0;

  // Balance and fee read the same "value": a balance is exactly a fee that
  // does not fall back.
  const auto balance = solana::decode_balance(result);
  const auto fee = solana::decode_fee(result);
  if (balance ? fee != *balance : fee != solana::kFallbackFeeLamports) std::abort();

  if (auto hash = solana::decode_blockhash(result)) {
    const Json& text = result["value"]["blockhash"];
    if (tollvane::keys::to_base58(*hash) != text.get<std::string>()) std::abort();
  }

  std::vector<solana::TokenHolding> holdings;
  solana::decode_holdings(result, holdings);
  for (const auto& h : holdings) {
    if (h.amount == 0) std::abort();
  }

  const bool exists = solana::decode_account_exists(result);
  if (exists && !result.is_object()) std::abort();

  for (const char* id : {"solana", "solana-devnet", "solana-local"}) {
    auto checked = solana::check_genesis_hash(network(id), result);
    if (!checked && checked.error().message().empty()) std::abort();
  }
  return 0;
}

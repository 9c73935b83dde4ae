/*
 * Joins a fixed table of tokens with the user's custom ones from settings, filtered by network id.
 * Lookups scan the table in order, and the lists returned are copies the caller owns.
 */
#include "portfolio/token_list.hpp"

namespace tollvane::portfolio {

std::span<const TokenEntry> builtin_tokens() {
  // Built on the first call and never changed afterwards, so spans and find_builtin's pointers
  // into it stay valid while the program runs.
  static const std::vector<TokenEntry> tokens{
      {"ethereum", "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48", "USDC", 6},
      {"ethereum", "0xdac17f958d2ee523a2206206994597c13d831ec7", "USDT", 6},
      {"base", "0x833589fcd6edb6e08f4c7c32d4f71b54bda02913", "USDC", 6},
      {"arbitrum", "0xaf88d065e77c8cc2239327c5edb3a432268e5831", "USDC", 6},
      {"optimism", "0x0b2c639c533813f4aa9d7837caf62653d097ff85", "USDC", 6},
      {"polygon", "0x3c499c542cef5e3811e1192ce70d8cc03d5c3359", "USDC", 6},
  };
  return tokens;
}

const TokenEntry* find_builtin(std::string_view network_id, std::string_view address) {
  for (const auto& entry : builtin_tokens()) {
    // An exact text match: the same address with upper-case hex digits finds nothing.
    if (entry.network == network_id && entry.address == address) return &entry;
  }
  return nullptr;
}

std::vector<TokenEntry> token_list(std::string_view network_id) {
  // Read on each call, so saved changes show up at once; settings that do not parse leave just the
  // built-in entries.
  const auto custom = load_settings();
  return token_list(network_id, custom);
}

std::vector<TokenEntry> token_list(std::string_view network_id,
                                   std::span<const TokenEntry> custom) {
  std::vector<TokenEntry> out;
  auto take = [&](const TokenEntry& entry) {
    if (entry.network != network_id) return;
    if (!out.empty() && out.back().address == entry.address) return;
    out.push_back(entry);
  };
  for (const auto& entry : builtin_tokens()) take(entry);
  for (const auto& entry : custom) take(entry);
  return out;
}

}  // namespace tollvane::portfolio

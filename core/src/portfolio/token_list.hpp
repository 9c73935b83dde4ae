#pragma once
// The tokens shown for a network: the built-in ones, then the user's own.

#include <span>
#include <string_view>
#include <vector>

#include "portfolio/settings.hpp"

namespace tollvane::portfolio {

[[nodiscard]] std::span<const TokenEntry> builtin_tokens();

// The built-in entry of `network_id` at `address` (lower-case hex), or null.
[[nodiscard]] const TokenEntry* find_builtin(std::string_view network_id, std::string_view address);

// Built-in entries of `network_id`, then its custom entries in file order; an
// entry whose address repeats the one right before it is dropped.
[[nodiscard]] std::vector<TokenEntry> token_list(std::string_view network_id);
[[nodiscard]] std::vector<TokenEntry> token_list(std::string_view network_id,
                                                 std::span<const TokenEntry> custom);

}  // namespace tollvane::portfolio

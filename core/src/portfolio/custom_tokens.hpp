#pragma once
// The user's own ERC-20 tokens: added after reading their symbol and decimals
// from the chain, removed again by address.

#include <string_view>

#include "base/error.hpp"
#include "portfolio/settings.hpp"

namespace tollvane::portfolio {

// Nothing is written unless every check and read succeeded. Adding a token
// again moves it to the end of the list with fresh symbol and decimals.
[[nodiscard]] Result<TokenEntry> add_token(std::string_view network_id, std::string_view address);

// Removes the custom token and returns its entry; the settings file is
// rewritten under the data-directory lock, or left alone on any error.
// Errors: those of add_token for the network and address, "<symbol> is built
// in and cannot be removed", "no custom token at that address on <network>".
[[nodiscard]] Result<TokenEntry> remove_token(std::string_view network_id,
                                              std::string_view address);

}  // namespace tollvane::portfolio

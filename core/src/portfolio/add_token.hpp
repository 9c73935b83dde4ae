#pragma once
// Records an ERC-20 contract as a custom token after reading its symbol and
// decimals from the chain.

#include <string_view>

#include "base/error.hpp"
#include "portfolio/settings.hpp"

namespace tollvane::portfolio {

// Nothing is written unless every check and read succeeded. Adding a token
// again moves it to the end of the list with fresh symbol and decimals.
[[nodiscard]] Result<TokenEntry> add_token(std::string_view network_id, std::string_view address);

}  // namespace tollvane::portfolio

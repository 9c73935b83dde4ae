#pragma once
// Standard base64 with padding, the form Solana nodes take and give bytes in.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tollvane::solana {

[[nodiscard]] std::string to_base64(std::span<const std::uint8_t> bytes);
// Error: "not base64".
[[nodiscard]] Result<std::vector<std::uint8_t>> from_base64(std::string_view text);

}  // namespace tollvane::solana

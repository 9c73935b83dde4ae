#pragma once
// Token symbols as contracts report them, made fit to show.

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace tollvane::evm {

// The reply of symbol(): a fixed 32-byte word or an ABI string, cleaned for
// display: valid UTF-8, control characters and the invisible bidirectional
// and zero-width characters dropped, at most 16 characters.
// Errors: "empty symbol", "bad symbol", "token has no symbol()", or those of
// decode_word.
[[nodiscard]] Result<std::string> decode_symbol(std::span<const std::uint8_t> data);

}  // namespace tollvane::evm

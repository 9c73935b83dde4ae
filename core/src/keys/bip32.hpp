#pragma once
// BIP-32 private derivation over secp256k1.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/secure.hpp"
#include "keys/extended_key.hpp"

namespace tollvane::keys {

// Parses "m/44'/60'/0'/0/7": levels separated by "/", the first one "m", a
// trailing "'" marking a hardened level (returned with kHardened set). Each
// level is a decimal number below 2^31.
[[nodiscard]] Result<std::vector<std::uint32_t>> parse_derivation_path(std::string_view text);

// Derives the node at `path` from a BIP-32 seed (16 to 64 bytes). Errors:
// "bad path: " + the parser's message, "derive: " + the derivation failure.
[[nodiscard]] Result<ExtendedKey> derive_path(std::span<const std::uint8_t> seed,
                                              std::string_view path);

// The account's EVM signing key at m/44'/60'/0'/0/<index>.
[[nodiscard]] Result<Secret<32>> derive_evm_key(std::span<const std::uint8_t, 64> seed,
                                                std::uint32_t index);

}  // namespace tollvane::keys

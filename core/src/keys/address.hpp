#pragma once
// EVM and Solana addresses: derivation from keys, text forms and parsing of
// user input.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secure.hpp"

namespace tollvane::keys {

using EvmAddress = std::array<std::uint8_t, 20>;
using SolAddress = std::array<std::uint8_t, 32>;

// Last 20 bytes of Keccak-256 over X || Y of the key's public point. The key
// must be a valid secp256k1 secret key (every derived key is); an invalid one
// stops the process.
[[nodiscard]] EvmAddress evm_address_of(const Secret<32>& private_key) noexcept;

// EIP-55 mixed-case text with "0x".
[[nodiscard]] std::string checksum_address(std::span<const std::uint8_t, 20> address);

// Accepts an optional "0x"/"0X" prefix and surrounding white space; mixed-case
// digits must be the EIP-55 form. Errors: "EVM address must be 40 hex
// characters", "EVM address is not valid hex", "EVM address checksum mismatch
// (possible typo)".
[[nodiscard]] Result<EvmAddress> parse_evm_address(std::string_view text);

// Base58 of a 32-byte public key, surrounding white space allowed. Errors:
// "Solana address is not valid base58", "Solana address must be 32 bytes".
[[nodiscard]] Result<SolAddress> parse_sol_address(std::string_view text);

}  // namespace tollvane::keys

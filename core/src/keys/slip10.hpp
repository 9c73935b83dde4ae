#pragma once
// SLIP-0010 derivation for Ed25519 (hardened levels only) and the Solana key
// pair of an account.

#include <array>
#include <cstdint>
#include <span>

#include "base/secure.hpp"
#include "keys/extended_key.hpp"

namespace tollvane::keys {

// Derives the node at m/i0'/i1'/... from a seed; every index gets kHardened
// set, whether or not the caller set it.
[[nodiscard]] ExtendedKey slip10_ed25519_derive(std::span<const std::uint8_t> seed,
                                                std::span<const std::uint32_t> path) noexcept;

// The Ed25519 public key of a 32-byte secret seed.
[[nodiscard]] std::array<std::uint8_t, 32> ed25519_public_key(const Secret<32>& secret) noexcept;

struct SolKeypair {
  Secret<32> secret;  // the Ed25519 secret seed
  std::array<std::uint8_t, 32> public_key;
};

// The account's Solana key pair at m/44'/501'/<index>'/0'. `index` must be
// below 2^31.
[[nodiscard]] SolKeypair derive_sol_keypair(std::span<const std::uint8_t, 64> seed,
                                            std::uint32_t index) noexcept;

}  // namespace tollvane::keys

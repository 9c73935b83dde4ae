#pragma once
// Program-derived addresses: SHA-256 of seeds, the program id and a marker,
// kept only when the result is not an Ed25519 point, so that no key can sign
// for it. The associated token account of an owner and mint is one.

#include <cstdint>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "keys/address.hpp"

namespace tollvane::solana {

using Seed = std::span<const std::uint8_t>;

// Whether the 32 bytes decode to a point of the curve, as the chain decides it:
// the top bit is the sign of x, and y need not be reduced.
[[nodiscard]] bool is_on_curve(const keys::SolAddress& bytes);

// nullopt when the hash falls on the curve.
[[nodiscard]] std::optional<keys::SolAddress> create_program_address(
    std::span<const Seed> seeds, const keys::SolAddress& program);

struct ProgramAddress {
  keys::SolAddress address{};
  std::uint8_t bump = 0;
};

// The first off-curve address for bumps 255, 254, … 0 appended to `seeds`.
// Error: "no program address found" (about 2^-256 likely).
[[nodiscard]] Result<ProgramAddress> find_program_address(std::span<const Seed> seeds,
                                                          const keys::SolAddress& program);

// The owner's associated token account for `mint` under `token_program`.
[[nodiscard]] keys::SolAddress associated_token_address(const keys::SolAddress& owner,
                                                        const keys::SolAddress& mint,
                                                        const keys::SolAddress& token_program);

}  // namespace tollvane::solana

#pragma once
// The programs the wallet's Solana transactions name.

#include <string_view>

#include "keys/address.hpp"

namespace tollvane::solana {

inline constexpr std::string_view kSystemProgram = "11111111111111111111111111111111";
inline constexpr std::string_view kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr std::string_view kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
inline constexpr std::string_view kAssociatedTokenProgram =
    "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";

// One of the ids above as bytes.
[[nodiscard]] const keys::SolAddress& program_key(std::string_view id);

}  // namespace tollvane::solana

#pragma once
// Argon2id, version 0x13, with a 32-byte output and no secret or associated
// data. libsodium's implementation is used where it applies (one lane, 16-byte
// salt: it has vectorised kernels); libargon2 serves every other parameter
// set. Both are the reference algorithm and give identical bytes.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "base/secure.hpp"

namespace tollvane::vault {

struct Argon2Costs {
  std::uint32_t m_kib = 0;
  std::uint32_t t = 0;
  std::uint32_t p = 0;
};

enum class Argon2Backend { automatic, libsodium, libargon2 };

// The inputs must already satisfy the cost and length checks of derive_kek;
// what remains are resource failures such as memory that cannot be allocated.
[[nodiscard]] Result<Secret<32>> argon2id(std::string_view password,
                                          std::span<const std::uint8_t> salt, Argon2Costs costs,
                                          Argon2Backend backend = Argon2Backend::automatic);

}  // namespace tollvane::vault

#pragma once
// The two records a wallet keeps at rest: "vault.json" in the data directory
// and the key file "<wallet id>.json" on the stick.

#include <cstdint>
#include <string>
#include <vector>

#include "base/secure.hpp"
#include "keys/account.hpp"

namespace tollvane::vault {

struct KdfParams {
  std::string alg;  // "argon2id"
  std::uint32_t m_kib = 0;
  std::uint32_t t = 0;
  std::uint32_t p = 0;
  std::string salt;  // hex

  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

struct VaultFile {
  std::uint32_t version = 1;
  std::string wallet_id;  // 32 lower-case hex digits for wallets made here
  KdfParams kdf;
  std::string nonce;       // hex of 24 bytes
  std::string ciphertext;  // hex of sealed phrase followed by the 16-byte tag
  std::vector<keys::AccountMeta> accounts;
  std::uint64_t created_at = 0;  // whole seconds since the Unix epoch

  friend bool operator==(const VaultFile&, const VaultFile&) = default;
};

struct KeyFile {
  std::uint32_t version = 1;
  std::string wallet_id;
  SecureString secret;  // 64 hex digits of the 32-byte stick secret
};

// Creation-time parameters of the password key derivation.
inline constexpr std::uint32_t kCreateMemoryKib = 65536;
inline constexpr std::uint32_t kCreateTimeCost = 3;
inline constexpr std::uint32_t kCreateLanes = 1;

// The costs any vault may ask for: enough to resist guessing, few enough
// that a damaged or hostile file cannot hold the workers for days or take the
// machine's memory. 8 MiB to 1 GiB, 1 to 10 passes, 1 to 4 lanes.
[[nodiscard]] constexpr bool kdf_costs_in_range(const KdfParams& kdf) noexcept {
  return kdf.m_kib >= 8192 && kdf.m_kib <= 1048576 && kdf.t >= 1 && kdf.t <= 10 && kdf.p >= 1 &&
         kdf.p <= 4;
}

}  // namespace tollvane::vault

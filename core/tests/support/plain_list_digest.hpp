#pragma once
// "verified.json" as it was before its digests were keyed: a plain SHA-256 of
// each wallet's account list, which anyone who can write the data directory
// can recompute for a list of their choosing.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "storage/data_dir.hpp"
#include "vault/records.hpp"

namespace tollvane::testing_support {

inline std::string plain_list_digest(const vault::VaultFile& vault) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const auto add = [&](std::string_view field) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(field.data()),
                              field.size());
    const unsigned char end = 0;
    crypto_hash_sha256_update(&state, &end, 1);
  };
  for (const auto& account : vault.accounts) {
    add(std::to_string(account.index));
    add(account.evm);
    add(account.sol);
  }
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return to_hex(digest);
}

// Writes "verified.json" holding `digest` for the vault's wallet id.
inline bool write_verified_record(const vault::VaultFile& vault, int version,
                                  const std::string& digest) {
  const Json record{{"version", version}, {"wallets", {{vault.wallet_id, digest}}}};
  return storage::write_atomic(storage::data_dir() / "verified.json", record.dump(2)).has_value();
}

}  // namespace tollvane::testing_support

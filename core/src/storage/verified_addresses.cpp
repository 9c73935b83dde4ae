#include "storage/verified_addresses.hpp"

#include <sodium.h>

#include <array>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "platform/posix_file.hpp"
#include "storage/data_dir.hpp"
#include "storage/data_dir_lock.hpp"

namespace tollvane::storage {

namespace {

std::filesystem::path verified_path() {
  return data_dir() / "verified.json";
}

// SHA-256 over every account's index and both addresses, each field ended by
// a zero byte so no two lists share a digest.
std::string accounts_digest(const vault::VaultFile& vault) {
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

// The wallets' digests, or an empty record for a missing or unreadable file.
Json load_record() {
  auto text = platform::read_file(verified_path());
  if (!text) return Json::object();
  Json record = Json::parse(*text, nullptr, false);
  if (!record.is_object() || !record.contains("wallets") || !record["wallets"].is_object()) {
    return Json::object();
  }
  return record["wallets"];
}

}  // namespace

bool addresses_verified(const vault::VaultFile& vault) {
  const Json wallets = load_record();
  const auto it = wallets.find(vault.wallet_id);
  return it != wallets.end() && it->is_string() && *it == accounts_digest(vault);
}

Result<void> remember_verified(const vault::VaultFile& vault) {
  return with_data_dir_lock([&]() -> Result<void> {
    Json wallets = load_record();
    wallets[vault.wallet_id] = accounts_digest(vault);
    const Json record{{"version", 1}, {"wallets", std::move(wallets)}};
    return write_atomic(verified_path(), record.dump(2));
  });
}

}  // namespace tollvane::storage

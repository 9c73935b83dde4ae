/*
 * Remembers which account lists were verified, as one keyed tag per wallet id in a JSON file. The
 * tag key is derived from the seed, so checking or recording a list needs that seed.
 * remember_verified computes the tag and stores it under the lock; vouched_for recomputes it and
 * compares. A missing, malformed or differently versioned file simply vouches for nothing.
 */
#include "storage/verified_addresses.hpp"

#include <sodium.h>

#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "base/secure.hpp"
#include "platform/posix_file.hpp"
#include "storage/data_dir.hpp"
#include "storage/data_dir_lock.hpp"
#include "vault/hkdf.hpp"

namespace tollvane::storage {

namespace {

// Records with another version are ignored, so changing this number forgets every stored tag.
constexpr int kRecordVersion = 2;
// Gives the key its own purpose: nothing else derived from the seed uses it.
constexpr std::string_view kListKeyLabel = "keelbox/v1/verified-accounts";

// The final HMAC call writes this many bytes straight into the tag.
static_assert(sizeof(ListTag) == crypto_auth_hmacsha256_BYTES);

std::filesystem::path verified_path() {
  return data_dir() / "verified.json";
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// HMAC-SHA256 over the wallet id and every account's index and both
// addresses, each field ended by a zero byte so no two lists share a message.
Result<ListTag> list_tag(const vault::VaultFile& vault, std::span<const std::uint8_t, 64> seed) {
  // Returns 1 when the library is already initialised, so only a negative value is a failure.
  if (sodium_init() < 0) return fail("libsodium unavailable");
  Secret<crypto_auth_hmacsha256_KEYBYTES> key;
  if (auto derived = vault::hkdf_sha256(seed, {}, bytes_of(kListKeyLabel), key.span()); !derived) {
    return fail(std::move(derived).error());
  }
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  // The state has absorbed the key, so the key can go before the fields are added.
  key.wipe();
  const auto add = [&](std::string_view field) {
    crypto_auth_hmacsha256_update(&state, bytes_of(field).data(), field.size());
    // Without the end byte, index 1 with address "2a" and index 12 with address "a" would feed the
    // same bytes.
    const unsigned char end = 0;
    crypto_auth_hmacsha256_update(&state, &end, 1);
  };
  add(vault.wallet_id);
  for (const auto& account : vault.accounts) {
    add(std::to_string(account.index));
    add(account.evm);
    add(account.sol);
  }
  ListTag tag{};
  crypto_auth_hmacsha256_final(&state, tag.data());
  // The state still depends on the key, so it is wiped as well.
  secure_wipe(&state, sizeof state);
  return tag;
}

// The wallets' records in a file's text; none for text of another version.
Json records_of(std::string_view text) {
  // With exceptions off, bad JSON yields a discarded value, which fails the is_object test. That
  // test must come first, because value() throws on anything but an object.
  Json record = Json::parse(text, nullptr, false);
  if (!record.is_object() || record.value("version", Json()) != kRecordVersion) {
    return Json::object();
  }
  const auto wallets = record.find("wallets");
  if (wallets == record.end() || !wallets->is_object()) return Json::object();
  return std::move(*wallets);
}

// The wallets' records, or none for a missing or unreadable file.
Json load_records() {
  auto text = platform::read_file(verified_path());
  return text ? records_of(*text) : Json::object();
}

}  // namespace

std::optional<ListTag> recorded_tag(std::string_view text, std::string_view wallet_id) {
  const Json wallets = records_of(text);
  const auto it = wallets.find(std::string(wallet_id));
  if (it == wallets.end() || !it->is_string()) return std::nullopt;
  ListTag tag{};
  if (!from_hex_exact(it->get_ref<const std::string&>(), tag)) return std::nullopt;
  return tag;
}

// Any change to the wallet id, an address, or the number or order of accounts gives another tag
// and so false. Failing to compute the tag also gives false.
bool vouched_for(const vault::VaultFile& vault, std::span<const std::uint8_t, 64> seed) {
  auto text = platform::read_file(verified_path());
  if (!text) return false;
  const auto stored = recorded_tag(*text, vault.wallet_id);
  if (!stored) return false;
  const auto expected = list_tag(vault, seed);
  return expected && crypto_verify_32(stored->data(), expected->data()) == 0;
}

Result<void> remember_verified(const vault::VaultFile& vault,
                               std::span<const std::uint8_t, 64> seed) {
  // Computed before locking, so a failure here leaves the file untouched.
  auto tag = list_tag(vault, seed);
  if (!tag) return fail(std::move(tag).error());
  return with_data_dir_lock([&]() -> Result<void> {
    // Read inside the lock, so an entry another process just added for a different wallet is not
    // overwritten. write_atomic takes the lock again, which on this thread only raises the count.
    Json wallets = load_records();
    wallets[vault.wallet_id] = to_hex(*tag);
    const Json record{{"version", kRecordVersion}, {"wallets", std::move(wallets)}};
    return write_atomic(verified_path(), record.dump(2));
  });
}

}  // namespace tollvane::storage

/*
 * Stretches a password into a 32-byte key with one of two libraries. argon2id chooses the backend
 * from the salt length and lane count, and either helper writes into a Secret<32> and turns a
 * library failure into an error.
 */
#include "vault/argon2id.hpp"

#include <argon2.h>
#include <sodium.h>

namespace tollvane::vault {
namespace {

// crypto_pwhash has no lane argument and reads a fixed 16 bytes of salt through a bare pointer, so
// other inputs must not reach it.
bool sodium_applies(std::span<const std::uint8_t> salt, Argon2Costs costs) {
  return costs.p == 1 && salt.size() == crypto_pwhash_SALTBYTES;
}

Result<Secret<32>> with_libsodium(std::string_view password, std::span<const std::uint8_t> salt,
                                  Argon2Costs costs) {
  if (sodium_init() < 0) return fail("kdf: libsodium unavailable");
  Secret<32> out;
  // The memory limit is in bytes: m_kib 8192 becomes 8388608. Without the cast the 32-bit product
  // would wrap from 4194304 KiB up.
  const int rc =
      crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt.data(), costs.t,
                    static_cast<std::size_t>(costs.m_kib) * 1024, crypto_pwhash_ALG_ARGON2ID13);
  if (rc != 0) return fail("kdf: Argon2id failed (out of memory?)");
  return out;
}

Result<Secret<32>> with_libargon2(std::string_view password, std::span<const std::uint8_t> salt,
                                  Argon2Costs costs) {
  Secret<32> out;
  const int rc = argon2id_hash_raw(costs.t, costs.m_kib, costs.p, password.data(), password.size(),
                                   salt.data(), salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) return fail(std::string("kdf: ") + argon2_error_message(rc));
  return out;
}

}  // namespace

Result<Secret<32>> argon2id(std::string_view password, std::span<const std::uint8_t> salt,
                            Argon2Costs costs, Argon2Backend backend) {
  if (backend == Argon2Backend::automatic) {
    backend = sodium_applies(salt, costs) ? Argon2Backend::libsodium : Argon2Backend::libargon2;
  }
  // An explicit libsodium request whose inputs do not fit falls through to libargon2 instead of
  // failing.
  if (backend == Argon2Backend::libsodium && sodium_applies(salt, costs)) {
    return with_libsodium(password, salt, costs);
  }
  return with_libargon2(password, salt, costs);
}

}  // namespace tollvane::vault

/*
 * Computes one HMAC-SHA512 over several pieces and splits the result into a key and a chain code.
 */
#include "keys/extended_key.hpp"

#include <sodium.h>

#include <algorithm>

namespace tollvane::keys {

ExtendedKey hmac_sha512_split(std::span<const std::uint8_t> hmac_key,
                              std::initializer_list<std::span<const std::uint8_t>> parts) noexcept {
  crypto_auth_hmacsha512_state state;
  crypto_auth_hmacsha512_init(&state, hmac_key.data(), hmac_key.size());
  // Feeding the pieces in turn equals hashing them joined, so secret parts need no shared buffer.
  for (auto part : parts) crypto_auth_hmacsha512_update(&state, part.data(), part.size());
  Secret<64> digest;
  crypto_auth_hmacsha512_final(&state, digest.data());
  // The state depends on the HMAC key, which can be secret.
  secure_wipe(&state, sizeof state);

  ExtendedKey out;
  std::copy_n(digest.data(), 32, out.key.data());
  std::copy_n(digest.data() + 32, 32, out.chain_code.data());
  return out;
}

}  // namespace tollvane::keys

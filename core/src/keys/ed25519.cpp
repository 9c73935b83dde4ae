/*
 * Signs a message with a key pair expanded from the 32-byte seed on each call, so callers keep
 * only the seed.
 */
#include "keys/ed25519.hpp"

#include <sodium.h>

namespace tollvane::keys {

Ed25519Signature ed25519_sign(const Secret<32>& secret,
                              std::span<const std::uint8_t> message) noexcept {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key;
  Secret<crypto_sign_SECRETKEYBYTES> expanded;  // wiped by its destructor
  crypto_sign_seed_keypair(public_key.data(), expanded.data(), secret.data());
  Ed25519Signature signature;
  // The null pointer skips the length output, as a detached signature has a fixed size of 64
  // bytes.
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), expanded.data());
  return signature;
}

}  // namespace tollvane::keys

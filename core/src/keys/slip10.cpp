/*
 * Walks a hardened-only Ed25519 key tree from a seed: one HMAC makes the master node, and one more
 * per path element replaces it with its child. derive_sol_keypair runs that walk on a fixed
 * four-level path and computes the public key from the resulting secret.
 */
#include "keys/slip10.hpp"

#include <sodium.h>

#include <string_view>

namespace tollvane::keys {
namespace {

constexpr std::string_view kMasterHmacKey = "ed25519 seed";

}  // namespace

ExtendedKey slip10_ed25519_derive(std::span<const std::uint8_t> seed,
                                  std::span<const std::uint32_t> path) noexcept {
  const std::span master_key(reinterpret_cast<const std::uint8_t*>(kMasterHmacKey.data()),
                             kMasterHmacKey.size());
  ExtendedKey node = hmac_sha512_split(master_key, {seed});
  const std::uint8_t zero = 0;
  for (std::uint32_t index : path) {
    // The message is 37 bytes: a zero byte, the 32-byte parent key and the 4-byte index. For 44
    // the index bytes are 80 00 00 2c. The old node is read in full before the result replaces it.
    node = hmac_sha512_split(node.chain_code.span(), {std::span(&zero, 1), node.key.span(),
                                                      index_bytes(index | kHardened)});
  }
  return node;
}

std::array<std::uint8_t, 32> ed25519_public_key(const Secret<32>& secret) noexcept {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key;
  Secret<crypto_sign_SECRETKEYBYTES> expanded;
  crypto_sign_seed_keypair(public_key.data(), expanded.data(), secret.data());
  return public_key;
}

SolKeypair derive_sol_keypair(std::span<const std::uint8_t, 64> seed,
                              std::uint32_t index) noexcept {
  const std::uint32_t path[] = {44, 501, index, 0};
  ExtendedKey node = slip10_ed25519_derive(seed, path);
  SolKeypair out{std::move(node.key), {}};
  // Computed from out.secret, because node.key has already been moved from.
  out.public_key = ed25519_public_key(out.secret);
  return out;
}

}  // namespace tollvane::keys

#pragma once
// Recoverable secp256k1 signatures over 32-byte digests, as Ethereum
// transactions carry them.

#include <array>
#include <cstdint>

#include "base/error.hpp"
#include "base/secure.hpp"

namespace tollvane::evm {

using Digest = std::array<std::uint8_t, 32>;

struct RecoverableSignature {
  std::array<std::uint8_t, 32> r{};
  std::array<std::uint8_t, 32> s{};
  int recovery_id = 0;  // the y parity of the nonce point: 0 or 1
};

// RFC 6979 nonce and low s, then checked with check_recovers. Errors: "invalid
// signing key", "signature self-check failed".
[[nodiscard]] Result<RecoverableSignature> sign_digest(const Digest& digest,
                                                       const Secret<32>& private_key);

// Recovers the public key from the digest and the signature as it will be
// sent, and compares it with the key's own. Error: "signature self-check failed".
[[nodiscard]] Result<void> check_recovers(const Digest& digest,
                                          const RecoverableSignature& signature,
                                          const Secret<32>& private_key);

}  // namespace tollvane::evm

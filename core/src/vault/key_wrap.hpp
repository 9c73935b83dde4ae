#pragma once
// Sealing the recovery phrase under two factors: the password (stretched with
// Argon2id) and the 32-byte stick secret, both bound to the wallet id.
//
//   password key = Argon2id(password, salt, m, t, p)                 32 bytes
//   KEK          = HKDF-SHA256(ikm = password key || stick secret,
//                              salt = wallet id text, info = "keelbox/v1/kek")
//   sealed       = XChaCha20-Poly1305(KEK, nonce, aad = wallet id text, phrase)

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secure.hpp"
#include "vault/records.hpp"

namespace tollvane::vault {

inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;

// The checks derive_kek makes before any work, in its order: "unsupported kdf
// <alg>", the hex decoder's message for the salt, "kdf params: …" (costs below
// what Argon2id accepts), "kdf: …" (password or salt length).
[[nodiscard]] Result<void> check_kdf(std::string_view password, const KdfParams& kdf);

// Checks the stored parameters as check_kdf does, runs Argon2id with them and
// mixes in the stick secret. Errors: those of check_kdf, then Argon2id's
// resource failures.
[[nodiscard]] Result<Secret<32>> derive_kek(std::string_view password, const KdfParams& kdf,
                                            const Secret<32>& stick_secret,
                                            std::string_view wallet_id);

struct SealedSecret {
  std::string nonce;       // hex of 24 bytes
  std::string ciphertext;  // hex of ciphertext || tag
};

// Seals `phrase` under a fresh random nonce. The KEK is consumed and wiped.
[[nodiscard]] Result<SealedSecret> seal_secret(Secret<32> kek, std::string_view wallet_id,
                                               std::string_view phrase);

// The same with a given nonce; for known-answer tests only.
[[nodiscard]] Result<SealedSecret> seal_secret_with_nonce(const Secret<32>& kek,
                                                          std::span<const std::uint8_t, 24> nonce,
                                                          std::string_view wallet_id,
                                                          std::string_view phrase);

// Opens a sealed phrase. The KEK is consumed and wiped. Errors: the hex
// decoder's message, "corrupt vault: …" (wrong nonce length, plaintext not
// UTF-8), "Wrong password" (short ciphertext or a tag that does not verify —
// also what another wallet id or stick secret gives).
[[nodiscard]] Result<SecureString> open_secret(Secret<32> kek, std::string_view wallet_id,
                                               std::string_view nonce_hex,
                                               std::string_view ciphertext_hex);

}  // namespace tollvane::vault

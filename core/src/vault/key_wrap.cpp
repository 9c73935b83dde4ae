/*
 * Locks a wallet phrase under a password and a second 32-byte secret. derive_kek checks the
 * inputs, runs Argon2id on the password and mixes the result with the stick secret through HKDF to
 * get the key. seal_secret encrypts the phrase with that key and a fresh nonce, and open_secret
 * reverses it. The wallet id enters both the key and the authenticated data, so each step must be
 * given the same id.
 */
#include "vault/key_wrap.hpp"

#include <sodium.h>

#include <cstring>
#include <limits>

#include "base/hex.hpp"
#include "base/unicode.hpp"
#include "keys/random.hpp"
#include "vault/argon2id.hpp"
#include "vault/hkdf.hpp"

namespace tollvane::vault {
namespace {

// Part of the key derivation: changing a single byte gives other keys, and vaults already sealed
// would no longer open.
constexpr std::string_view kKekInfo = "keelbox/v1/kek";
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<void> check_costs(const KdfParams& kdf) {
  // Argon2 needs 8 KiB per lane, so p = 4 takes at least 32. The product is 64-bit because p =
  // 536870912 would wrap it to 0 in 32 bits. p = 0 passes here and is refused below.
  if (kdf.m_kib < 8 || std::uint64_t{kdf.m_kib} < std::uint64_t{8} * kdf.p) {
    return fail(Error("memory cost is too small").context("kdf params"));
  }
  if (kdf.t == 0) return fail(Error("time cost is too small").context("kdf params"));
  if (kdf.p == 0) return fail(Error("not enough threads").context("kdf params"));
  if (kdf.p >= (1u << 24)) return fail(Error("too many threads").context("kdf params"));
  return {};
}

Result<void> check_inputs(std::string_view password, std::size_t salt_size) {
  // Argon2 lengths are 32-bit, so 4294967295 bytes is the most it can take. The salt size is that
  // of the decoded bytes: the minimum of 8 is 16 hex digits.
  if (password.size() >= kFourGiB) return fail(Error("password is too long").context("kdf"));
  if (salt_size < 8) return fail(Error("salt is too short").context("kdf"));
  if (salt_size >= kFourGiB) return fail(Error("salt is too long").context("kdf"));
  return {};
}

// The decoded salt once every check before Argon2id has passed.
Result<SecureBytes> checked_salt(std::string_view password, const KdfParams& kdf) {
  if (kdf.alg != "argon2id") return fail("unsupported kdf " + kdf.alg);
  auto salt = from_hex(kdf.salt);
  if (!salt) return fail(std::move(salt).error());
  if (auto ok = check_costs(kdf); !ok) return fail(std::move(ok).error());
  if (auto ok = check_inputs(password, salt->size()); !ok) return fail(std::move(ok).error());
  return salt;
}

}  // namespace

// Runs the same checks as derive_kek, with the same errors, but without the costly Argon2id step.
Result<void> check_kdf(std::string_view password, const KdfParams& kdf) {
  auto salt = checked_salt(password, kdf);
  if (!salt) return fail(std::move(salt).error());
  return {};
}

Result<Secret<32>> derive_kek(std::string_view password, const KdfParams& kdf,
                              const Secret<32>& stick_secret, std::string_view wallet_id) {
  auto salt = checked_salt(password, kdf);
  if (!salt) return fail(std::move(salt).error());

  auto password_key = argon2id(password, *salt, {kdf.m_kib, kdf.t, kdf.p});
  if (!password_key) return fail(std::move(password_key).error());

  // The layout is fixed: password key in bytes 0 to 31, stick secret in 32 to 63. Swapping them
  // would give a different key, and without either half the key cannot be derived.
  Secret<64> ikm;
  std::memcpy(ikm.data(), password_key->data(), 32);
  std::memcpy(ikm.data() + 32, stick_secret.data(), 32);
  // Its bytes are now in ikm, so this copy is cleared before the next step.
  password_key->wipe();

  Secret<32> kek;
  // The wallet id serves as the HKDF salt, so equal passwords and stick secrets still give
  // different keys for different wallets.
  if (auto ok = hkdf_sha256(ikm.span(), bytes_of(wallet_id), bytes_of(kKekInfo), kek.span()); !ok) {
    return fail(std::move(ok).error());
  }
  return kek;
}

// The caller must never use a nonce twice with one key: that would expose how the two phrases
// differ and weaken the tag.
Result<SealedSecret> seal_secret_with_nonce(const Secret<32>& kek,
                                            std::span<const std::uint8_t, 24> nonce,
                                            std::string_view wallet_id, std::string_view phrase) {
  // The output is the ciphertext with its tag appended: a 100-byte phrase gives 116 bytes, or 232
  // hex digits.
  SecureBytes sealed(phrase.size() + kTagBytes);
  unsigned long long sealed_size = 0;
  const auto aad = bytes_of(wallet_id);
  const auto plain = bytes_of(phrase);
  // sodium_init returns 1 if the library is already set up, so only a negative value is a failure.
  if (sodium_init() < 0 ||
      crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealed_size, plain.data(),
                                                 plain.size(), aad.data(), aad.size(), nullptr,
                                                 nonce.data(), kek.data()) != 0 ||
      sealed_size != sealed.size()) {
    return fail("encryption failed");
  }
  return SealedSecret{to_hex(nonce), to_hex(sealed)};
}

Result<SealedSecret> seal_secret(Secret<32> kek, std::string_view wallet_id,
                                 std::string_view phrase) {
  // A new random nonce for each call; at 24 bytes a repeat is too unlikely to need a stored
  // counter.
  std::array<std::uint8_t, kNonceBytes> nonce{};
  keys::random_fill(nonce);
  return seal_secret_with_nonce(kek, nonce, wallet_id, phrase);
}

Result<SecureString> open_secret(Secret<32> kek, std::string_view wallet_id,
                                 std::string_view nonce_hex, std::string_view ciphertext_hex) {
  auto nonce = from_hex(nonce_hex);
  if (!nonce) return fail(std::move(nonce).error());
  auto sealed = from_hex(ciphertext_hex);
  if (!sealed) return fail(std::move(sealed).error());
  if (nonce->size() != kNonceBytes) {
    return fail(Error("nonce must be 24 bytes, found " + std::to_string(nonce->size()))
                    .context("corrupt vault"));
  }
  // Too short to hold a tag, so it cannot be genuine. This must come before the subtractions
  // below, which would wrap around to a huge size.
  if (sealed->size() < kTagBytes) return fail("Wrong password");
  if (sealed->size() - kTagBytes >
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return fail(Error("sealed phrase is too large").context("corrupt vault"));
  }

  // libsodium verifies the tag in constant time before it decrypts anything.
  SecureBytes plain(sealed->size() - kTagBytes);
  unsigned long long plain_size = 0;
  const auto aad = bytes_of(wallet_id);
  if (sodium_init() < 0 || crypto_aead_xchacha20poly1305_ietf_decrypt(
                               plain.data(), &plain_size, nullptr, sealed->data(), sealed->size(),
                               aad.data(), aad.size(), nonce->data(), kek.data()) != 0) {
    // A wrong password, stick secret or wallet id and altered data all fail the same tag check,
    // which cannot tell them apart, so they share this message.
    return fail("Wrong password");
  }
  const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  // Runs only on authenticated bytes, so a failure here means that the text was sealed this way.
  // The message gives the offset and not the content.
  if (const std::size_t bad = first_invalid_utf8(text); bad != std::string_view::npos) {
    return fail(
        Error("invalid utf-8 sequence at byte " + std::to_string(bad)).context("corrupt vault"));
  }
  SecureString phrase;
  // Reserving first lets the append fill one buffer, so no outgrown copy of the phrase is left
  // behind.
  phrase.storage().reserve(plain.size());
  phrase.storage().append(reinterpret_cast<const char*>(plain.data()), plain.size());
  return phrase;
}

}  // namespace tollvane::vault

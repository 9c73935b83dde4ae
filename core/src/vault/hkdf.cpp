/*
 * Derives key bytes through OpenSSL's EVP_KDF interface: fetch the algorithm, make a context,
 * describe the inputs in a parameter list, then derive into the caller's buffer. The unique_ptrs
 * release both OpenSSL objects on every return path.
 */
#include "vault/hkdf.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace tollvane::vault {

Result<void> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                         std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                        EVP_KDF_free);
  if (!kdf) return fail("kdf: HKDF unavailable");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()),
                                                                EVP_KDF_CTX_free);
  if (!ctx) return fail("kdf: HKDF unavailable");

  // The parameter takes a mutable char pointer, hence an array and not a literal; length 0 makes
  // OpenSSL measure the string itself.
  char digest[] = "SHA256";
  // OpenSSL takes non-const pointers but only reads these buffers.
  auto* ikm_p = const_cast<std::uint8_t*>(ikm.data());
  auto* salt_p = const_cast<std::uint8_t*>(salt.data());
  auto* info_p = const_cast<std::uint8_t*>(info.data());
  // An absent salt is HashLen zero bytes (RFC 5869); OpenSSL refuses an empty
  // one, so it is left out instead.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm_p, ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info_p, info.size()),
      OSSL_PARAM_construct_end(),
      OSSL_PARAM_construct_end(),
  };
  // Index 3 starts as an end marker, so without a salt the list stops there; with one, the marker
  // at index 4 ends it.
  if (!salt.empty()) {
    params[3] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_p, salt.size());
  }
  // Returns 1 only on success. HKDF-SHA256 can give at most 255 * 32 = 8160 bytes, so a longer
  // `out` fails here.
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    return fail("kdf: HKDF failed");
  }
  return {};
}

}  // namespace tollvane::vault

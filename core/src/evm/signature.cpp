/*
 * Signs a digest with libsecp256k1 and hands out the signature only after recovering the signer's
 * public key from it. On chain the sender is whatever address recovery yields, so a wrong r, s or
 * recovery id would name another account instead of this one. check_recovers repeats that recovery
 * on the very fields the caller will receive.
 */
#include "evm/signature.hpp"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>

#include "keys/secp256k1_context.hpp"

namespace tollvane::evm {
namespace {

constexpr const char* kSelfCheckFailed = "signature self-check failed";

}  // namespace

Result<RecoverableSignature> sign_digest(const Digest& digest, const Secret<32>& private_key) {
  const auto* ctx = keys::secp256k1_ctx();
  secp256k1_ecdsa_recoverable_signature raw;
  // The default nonce function is RFC 6979 with HMAC-SHA256, and the library
  // always produces the low-s form.
  if (!secp256k1_ecdsa_sign_recoverable(ctx, &raw, digest.data(), private_key.data(), nullptr,
                                        nullptr)) {
    return fail("invalid signing key");
  }
  // The compact form is r followed by s, 32 bytes each and big-endian; the recovery id comes out
  // separately.
  std::array<std::uint8_t, 64> compact;
  RecoverableSignature signature;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, compact.data(),
                                                          &signature.recovery_id, &raw);
  std::copy_n(compact.begin(), 32, signature.r.begin());
  std::copy_n(compact.begin() + 32, 32, signature.s.begin());
  if (auto checked = check_recovers(digest, signature, private_key); !checked) {
    return fail(std::move(checked).error());
  }
  return signature;
}

Result<void> check_recovers(const Digest& digest, const RecoverableSignature& signature,
                            const Secret<32>& private_key) {
  // Ethereum carries only the y parity, so 2 and 3 (r past the group order)
  // cannot be sent.
  if (signature.recovery_id != 0 && signature.recovery_id != 1) return fail(kSelfCheckFailed);
  const auto* ctx = keys::secp256k1_ctx();
  // Rebuilt from r and s, so that a mistake in splitting them is caught as well.
  std::array<std::uint8_t, 64> compact;
  std::copy(signature.r.begin(), signature.r.end(), compact.begin());
  std::copy(signature.s.begin(), signature.s.end(), compact.begin() + 32);
  secp256k1_ecdsa_recoverable_signature parsed;
  secp256k1_pubkey recovered;
  secp256k1_pubkey expected;
  // The order matters: each call fills what a later one reads, and the first failure ends the
  // chain before an unset value is used. A comparison result of 0 means equal keys.
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &parsed, compact.data(),
                                                           signature.recovery_id) ||
      !secp256k1_ecdsa_recover(ctx, &recovered, &parsed, digest.data()) ||
      !secp256k1_ec_pubkey_create(ctx, &expected, private_key.data()) ||
      secp256k1_ec_pubkey_cmp(ctx, &recovered, &expected) != 0) {
    return fail(kSelfCheckFailed);
  }
  return {};
}

}  // namespace tollvane::evm

/*
 * Recognises a secret again without storing it: a random key and the HMAC-SHA256 of the secret
 * under that key are kept, and a candidate is hashed the same way and compared.
 */
#include "stick/stick_fingerprint.hpp"

#include <sodium.h>

#include "keys/random.hpp"

namespace tollvane::stick {

namespace {

void keyed_hash(const Secret<32>& key, const Secret<32>& secret, Secret<32>& out) {
  crypto_auth_hmacsha256(out.data(), secret.data(), secret.size(), key.data());
}

}  // namespace

StickFingerprint StickFingerprint::of(const Secret<32>& secret) {
  StickFingerprint fingerprint;
  // Drawn before hashing and kept, since matches() can only reproduce the tag under this same key.
  fingerprint.key_ = keys::random_secret<32>();
  keyed_hash(fingerprint.key_, secret, fingerprint.tag_);
  return fingerprint;
}

bool StickFingerprint::matches(const Secret<32>& secret) const {
  Secret<32> tag;
  keyed_hash(key_, secret, tag);
  return sodium_memcmp(tag.data(), tag_.data(), tag.size()) == 0;
}

}  // namespace tollvane::stick

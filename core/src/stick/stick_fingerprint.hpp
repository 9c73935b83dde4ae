#pragma once
// Recognising the stick a session was unlocked with, without keeping its
// secret: a keyed hash of the secret under a key drawn for this session alone.

#include "base/secure.hpp"

namespace tollvane::stick {

class StickFingerprint {
 public:
  // Draws a fresh key and hashes `secret` under it.
  [[nodiscard]] static StickFingerprint of(const Secret<32>& secret);

  // Whether `secret` is the one this fingerprint was taken of; compares in
  // constant time.
  [[nodiscard]] bool matches(const Secret<32>& secret) const;

 private:
  StickFingerprint() = default;
  Secret<32> key_;
  Secret<32> tag_;
};

}  // namespace tollvane::stick

#pragma once
// The process-wide secp256k1 context: created on first use, randomised
// against side channels, never destroyed. Safe to share between threads for
// every operation except re-randomisation, which we do only once.

#include <secp256k1.h>

namespace tollvane::keys {

[[nodiscard]] const secp256k1_context* secp256k1_ctx() noexcept;

}  // namespace tollvane::keys

/*
 * Creates and randomises one context inside a static initialiser, which C++ runs once even when
 * several threads make the first call; either step failing aborts the process.
 */
#include "keys/secp256k1_context.hpp"

#include <cstdio>
#include <cstdlib>

#include "keys/random.hpp"

namespace tollvane::keys {

const secp256k1_context* secp256k1_ctx() noexcept {
  static const secp256k1_context* const ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    auto seed = random_secret<32>();
    if (c == nullptr || !secp256k1_context_randomize(c, seed.data())) {
      std::fputs("secp256k1 context unavailable\n", stderr);
      std::abort();
    }
    return c;
  }();
  return ctx;
}

}  // namespace tollvane::keys

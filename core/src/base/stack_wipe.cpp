#include "base/stack_wipe.hpp"

#include <sodium.h>

#include <cstddef>

namespace tollvane {
namespace {

// Far deeper than any call that touches a secret (JSON parsing, Argon2id, PBKDF2,
// signing) and small against an 8 MiB thread stack.
constexpr std::size_t kWipedStackBytes = 128 * 1024;

}  // namespace

[[gnu::noinline]] void wipe_stack_below() noexcept {
  unsigned char scratch[kWipedStackBytes];
  sodium_memzero(scratch, sizeof scratch);
}

}  // namespace tollvane

/*
 * Fills buffers from getrandom, looping until the whole span is written, and aborts rather than
 * return a partly filled one.
 */
#include "keys/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tollvane::keys {

void random_fill(std::span<std::uint8_t> out) noexcept {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    // A signal interrupted the call before any bytes arrived, so try again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fputs("OS random number generator unavailable\n", stderr);
      std::abort();
    }
    // A call may deliver fewer bytes than asked for.
    done += static_cast<std::size_t>(n);
  }
}

SecureBytes random_bytes(std::size_t count) {
  SecureBytes out(count);
  random_fill(out);
  return out;
}

}  // namespace tollvane::keys

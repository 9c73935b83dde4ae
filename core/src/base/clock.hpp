#pragma once
// Wall-clock time as the wallet records it: in file names and in the vault.

#include <chrono>
#include <cstdint>

namespace tollvane {

// Whole seconds since the Unix epoch; 0 while the clock reads an earlier time.
[[nodiscard]] inline std::uint64_t unix_seconds_now() noexcept {
  using namespace std::chrono;
  const auto s = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace tollvane

// ".env" text from the working directory's parents and the data directory:
// any bytes must parse without faults, and every assignment kept must have a
// valid name and a value that setenv can hold; reparsing the canonical form of
// what was kept gives the same assignments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/dotenv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = tollvane::config::parse_dotenv(text);
  std::string canonical;
  for (const auto& a : parsed) {
    if (a.name.empty() ||
        a.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 "0123456789_") != std::string::npos) {
      std::abort();
    }
    if (a.value.find('\0') != std::string::npos || a.value.find('\n') != std::string::npos) {
      std::abort();
    }
    // A value holding both quote characters has no single-line quoted form.
    const bool has_single = a.value.find('\'') != std::string::npos;
    const bool has_double = a.value.find('"') != std::string::npos;
    if (has_single && has_double) return 0;
    const char quote = has_double ? '\'' : '"';
    canonical += a.name + "=" + quote + a.value + quote + "\n";
  }
  if (tollvane::config::parse_dotenv(canonical) != parsed) std::abort();
  return 0;
}

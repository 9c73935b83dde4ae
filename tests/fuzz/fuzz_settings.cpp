// Any text either is not settings or reads into settings that write and read
// back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "portfolio/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane::portfolio;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = parse_settings(text);
  if (!settings) return 0;
  const std::string written = serialize_settings(*settings);
  auto back = parse_settings(written);
  if (!back || back->tokens != settings->tokens) std::abort();
  if (serialize_settings(*back) != written) std::abort();
  return 0;
}

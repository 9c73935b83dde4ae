// Any text either fails to read or reads into a record that writes and reads
// back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vault/record_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane::vault;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto vault = parse_vault(text);
  if (!vault) return 0;
  const std::string written = serialize_vault(*vault);
  auto back = parse_vault(written);
  if (!back || *back != *vault) std::abort();
  if (serialize_vault(*back) != written) std::abort();
  return 0;
}

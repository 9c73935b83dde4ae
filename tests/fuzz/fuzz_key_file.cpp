// Any text either fails to read or reads into a key file that writes and reads
// back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vault/record_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane::vault;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = parse_key_file(text);
  if (!key) return 0;
  const tollvane::SecureString written = serialize_key_file(*key);
  auto back = parse_key_file(written.view());
  if (!back || back->version != key->version || back->wallet_id != key->wallet_id ||
      back->secret.view() != key->secret.view()) {
    std::abort();
  }
  if (serialize_key_file(*back).view() != written.view()) std::abort();
  return 0;
}

// normalize_phrase and phrase_to_seed on arbitrary bytes: no crash, and a
// normalised phrase is a fixed point.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/bip39.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto normal = tollvane::keys::normalize_phrase(text);
  auto seed = tollvane::keys::phrase_to_seed(text);
  if (normal.has_value() != seed.has_value()) std::abort();
  if (!normal) {
    if (normal.error() != seed.error()) std::abort();
    return 0;
  }
  auto again = tollvane::keys::normalize_phrase(normal->view());
  if (!again || again->view() != normal->view()) std::abort();
  return 0;
}

// symbol() replies from any contract: a symbol comes out as valid UTF-8 of
// 1 to 16 characters without control characters or the invisible
// bidirectional and zero-width ones, or as a message.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/unicode.hpp"
#include "evm/symbol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto symbol = tollvane::evm::decode_symbol(std::span<const std::uint8_t>(data, size));
  if (!symbol) {
    if (symbol.error().message().empty()) std::abort();
    return 0;
  }
  const std::string_view text = *symbol;
  if (text.empty() || !tollvane::is_valid_utf8(text)) std::abort();
  if (tollvane::count_scalar_values(text) > 16) std::abort();
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t c = tollvane::next_utf8_char(text, i);
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    const bool invisible = (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
                           (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
    if (control || invisible) std::abort();
  }
  return 0;
}

// symbol() replies from any contract: a symbol comes out as valid UTF-8 of
// 1 to 16 characters without control characters, or as a message.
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
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) std::abort();
    // U+0080-U+009F are C2 80-C2 9F.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      std::abort();
    }
  }
  return 0;
}

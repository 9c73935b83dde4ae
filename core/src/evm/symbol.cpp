// Token contracts answer symbol() either with a fixed bytes32 or with an ABI
// string, and the text is the contract's to choose, so it is cleaned before
// anyone shows it.

#include "evm/symbol.hpp"

#include <algorithm>
#include <string_view>

#include "base/unicode.hpp"
#include "evm/abi.hpp"

namespace tollvane::evm {
namespace {

constexpr std::size_t kMaxSymbolChars = 16;

// C0 controls, DEL and the C1 controls; and the invisible characters that
// reorder or hide text around them: zero-width spaces and joiners with the
// directional marks (U+200B-U+200F), the embeddings and overrides
// (U+202A-U+202E), the isolates (U+2066-U+2069) and the byte order mark. A
// symbol holding those could read as another token's name.
constexpr bool is_dropped(std::int32_t cp) noexcept {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x200b && cp <= 0x200f) ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xfeff;
}

Result<std::string> clean(std::span<const std::uint8_t> raw) {
  const std::string valid =
      to_valid_utf8(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < valid.size() && kept < kMaxSymbolChars;) {
    const std::size_t start = i;
    // The text is valid UTF-8 here, so the value is never negative.
    if (is_dropped(next_utf8_char(valid, i))) continue;
    out += std::string_view(valid).substr(start, i - start);
    ++kept;
  }
  if (out.empty()) return fail("empty symbol");
  return out;
}

// The bytes of an ABI-encoded string, every bound checked against the data
// without adding values that may be near 2^128.
Result<std::span<const std::uint8_t>> abi_string(std::span<const std::uint8_t> data) {
  auto offset = decode_word(data);
  if (!offset) return fail(std::move(offset).error());
  if (*offset > data.size() - 32) return fail("bad symbol");
  const auto start = static_cast<std::size_t>(*offset);
  auto length = decode_word(data.subspan(start));
  if (!length) return fail(std::move(length).error());
  if (*length > data.size() - start - 32) return fail("bad symbol");
  return data.subspan(start + 32, static_cast<std::size_t>(*length));
}

}  // namespace

Result<std::string> decode_symbol(std::span<const std::uint8_t> data) {
  if (data.size() == 32) {
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    return clean(data.first(static_cast<std::size_t>(end - data.begin())));
  }
  if (data.size() < 64) return fail("token has no symbol()");
  auto text = abi_string(data);
  if (!text) return fail(std::move(text).error());
  return clean(*text);
}

}  // namespace tollvane::evm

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

// C0 controls, DEL and the C1 controls (U+0080-U+009F, encoded C2 80-C2 9F).
bool is_control(std::string_view ch) noexcept {
  const auto lead = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return lead < 0x20 || lead == 0x7f;
  return ch.size() == 2 && lead == 0xc2 && static_cast<unsigned char>(ch[1]) <= 0x9f;
}

Result<std::string> clean(std::span<const std::uint8_t> raw) {
  const std::string valid =
      to_valid_utf8(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < valid.size() && kept < kMaxSymbolChars;) {
    const std::size_t start = i;
    next_utf8_char(valid, i);
    const std::string_view ch = std::string_view(valid).substr(start, i - start);
    if (is_control(ch)) continue;
    out += ch;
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

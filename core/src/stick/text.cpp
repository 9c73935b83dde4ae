/*
 * Checks and repairs UTF-8 through one shared walk over the bytes, which reports each piece to a
 * callback that decides whether to go on.
 */
#include "stick/text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace tollvane::stick {
namespace {

// Walks `bytes`, calling `on_char(start, end, valid)` for each character or
// maximal ill-formed subsequence.
template <typename F>
void each_char(std::string_view bytes, F&& on_char) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves i past the character or ill-formed piece and makes c negative for the latter, so every
    // round advances.
    U8_NEXT(s, i, length, c);
    if (!on_char(start, i, c >= 0)) return;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  bool valid = true;
  // The assignment is also the return value: the first bad piece ends the walk. Empty input stays
  // valid.
  each_char(bytes, [&](std::int32_t, std::int32_t, bool ok) { return valid = ok; });
  return valid;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  each_char(bytes, [&](std::int32_t start, std::int32_t end, bool ok) {
    if (ok) {
      out.append(
          bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    } else {
      // Three bytes may replace one, so the text can outgrow the reserve.
      out.append("\xEF\xBF\xBD");
    }
    return true;
  });
  return out;
}

}  // namespace tollvane::stick

/*
 * Decodes UTF-8 through one primitive, next_utf8_char, built on ICU's U8_NEXT; trimming,
 * splitting, validating, repairing, counting and cutting all walk the text with it. Each step
 * consumes at least one byte while the position is below the text size, which is what ends those
 * loops. ASCII lower-casing works on bytes alone. No state is kept between calls, and the views
 * returned point into the caller's text, so that text must outlive them.
 */
#include "base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tollvane {
namespace {

bool is_white_space(UChar32 c) noexcept {
  // A negative value marks an ill-formed sequence; it counts as non-space, so trimming and
  // splitting keep those bytes.
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::int32_t next_utf8_char(std::string_view text, std::size_t& at) noexcept {
  // A character is at most four bytes, so the decoder is shown no more than
  // that: its 32-bit positions then hold for text of any length.
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data()) + at;
  // With 6 bytes and at = 4 the length is 2, so a character cut off by the end comes back as
  // ill-formed instead of being read past the buffer.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
  std::int32_t pos = 0;
  UChar32 c = 0;
  U8_NEXT(s, pos, length, c);
  at += static_cast<std::size_t>(pos);
  return c;
}

std::size_t first_invalid_utf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (next_utf8_char(text, i) < 0) return start;
  }
  return std::string_view::npos;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (!is_white_space(next_utf8_char(text, i))) {
      if (!seen) begin = start;
      seen = true;
      // Moves past every non-space character, so inner spaces survive: " a b " ends with begin 1
      // and end 4, giving "a b".
      end = i;
    }
  }
  return seen ? text.substr(begin, end - begin) : std::string_view{};
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  bool in_piece = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const bool space = is_white_space(next_utf8_char(text, i));
    if (space && in_piece) {
      pieces.push_back(text.substr(piece_start, start - piece_start));
      in_piece = false;
    } else if (!space && !in_piece) {
      piece_start = start;
      in_piece = true;
    }
  }
  // The loop stores a piece when it meets the space after it, so a piece that runs to the end of
  // the text is stored here.
  if (in_piece) pieces.push_back(text.substr(piece_start));
  return pieces;
}

bool is_valid_utf8(std::string_view text) noexcept {
  return first_invalid_utf8(text) == std::string_view::npos;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (next_utf8_char(text, i) < 0) {
      // U+FFFD takes three bytes, so the result can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::size_t count_scalar_values(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) next_utf8_char(text, i);
  return count;
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) noexcept {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    next_utf8_char(text, i);
    // For "aé" and a limit of 2, the second step reaches byte 3 and stops the walk, leaving end at
    // 1 and the result "a".
    if (i > max_bytes) break;
    end = i;
  }
  return text.substr(0, end);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tollvane

#pragma once
// Unicode helpers over UTF-8 text. Invalid UTF-8 bytes are never white space;
// they stay part of the text they sit in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane {

// Decodes the character that starts at byte `at` and moves `at` past it.
// Returns its scalar value, or a negative value for an ill-formed sequence.
// An ill-formed sequence covers its maximal ill-formed part, the unit that is
// replaced by one U+FFFD: a byte that cannot start a character alone, else the
// lead byte with the trail bytes that still fit it. Overlong forms, surrogates
// and values past U+10FFFF show at the first trail byte, so they cover only
// their lead byte; a sequence cut off by the end of the text covers the rest.
// `at` must be below text.size(); walks that only need the boundaries may
// ignore the value.
std::int32_t next_utf8_char(std::string_view text, std::size_t& at) noexcept;

// Byte position of the first ill-formed sequence, or npos when there is none.
[[nodiscard]] std::size_t first_invalid_utf8(std::string_view text) noexcept;

// Strips leading and trailing characters with the Unicode White_Space property.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

// Splits on runs of White_Space characters; empty pieces are dropped. The
// pieces point into `text`.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

// True when every byte belongs to a well-formed UTF-8 sequence.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// The text with each ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view text);

// Number of Unicode scalar values; each invalid byte counts as one.
[[nodiscard]] std::size_t count_scalar_values(std::string_view text) noexcept;

// The longest prefix of at most `max_bytes` bytes that ends on a character
// boundary (an invalid byte counts as one character).
[[nodiscard]] std::string_view cut_at_char_boundary(std::string_view text,
                                                    std::size_t max_bytes) noexcept;

// The text with A-Z turned into a-z; every other byte stays as it is.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace tollvane

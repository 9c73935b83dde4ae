#pragma once
// Unicode helpers over UTF-8 text. Invalid UTF-8 bytes are never white space;
// they stay part of the text they sit in.

#include <string>
#include <string_view>
#include <vector>

namespace tollvane {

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

}  // namespace tollvane

#pragma once
// File names and mount points are bytes; the interface needs UTF-8 text.

#include <string>
#include <string_view>

namespace tollvane::stick {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// Each ill-formed sequence becomes one U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace tollvane::stick

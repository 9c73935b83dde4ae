#pragma once
// Base58 with the Bitcoin alphabet, no checksum and no version byte. Each
// leading zero byte is written as one '1'.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::keys {

[[nodiscard]] std::string to_base58(std::span<const std::uint8_t> bytes);

enum class Base58Error {
  bad_character,  // a byte outside the alphabet
  too_long,       // the value needs more than max_bytes bytes
};

// Decodes `text`. Every character is checked before any arithmetic, so a bad
// character wins over length; the work is bounded by text.size() * max_bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base58Error> from_base58(
    std::string_view text, std::size_t max_bytes);

}  // namespace tollvane::keys

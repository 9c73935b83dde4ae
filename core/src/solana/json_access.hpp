#pragma once
// Guarded steps into node replies: a reply may have any shape, and indexing
// a value of the wrong type would throw.

#include <cstdint>
#include <optional>

#include "base/json.hpp"

namespace tollvane::solana {

// The member `key` of an object, or nullptr for a missing key or a non-object.
[[nodiscard]] inline const Json* member(const Json* value, const char* key) noexcept {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// A JSON integer in 0..2^64-1; floats such as 5.0 do not count.
[[nodiscard]] inline std::optional<std::uint64_t> as_u64(const Json* value) noexcept {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

}  // namespace tollvane::solana

#pragma once
// A small description of a JSON record: its fields in the order they are
// written, each with its JSON type and how to read it from and write it to the
// C++ record. One description drives both the strict reader and the writer.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/secure.hpp"

namespace tollvane::vault {

enum class FieldType {
  string,        // std::string or SecureString
  u32,           // non-negative integer up to 2^32 - 1
  u64,           // non-negative integer up to 2^64 - 1
  object,        // a nested record
  object_array,  // std::vector of a nested record
};

struct RecordSchema;

// Records are passed type-erased; each accessor casts back to its own record type.
struct FieldSchema {
  std::string_view key;
  FieldType type;
  const RecordSchema* nested = nullptr;  // object and object_array

  void (*set_string)(void* record, std::string_view value) = nullptr;
  void (*set_number)(void* record, std::uint64_t value) = nullptr;
  // object: the member itself; object_array: a newly appended element.
  void* (*open)(void* record) = nullptr;

  std::string_view (*get_string)(const void* record) = nullptr;
  std::uint64_t (*get_number)(const void* record) = nullptr;
  std::size_t (*count)(const void* record) = nullptr;  // object_array
  // object: the member itself; object_array: element i.
  const void* (*element)(const void* record, std::size_t i) = nullptr;
};

struct RecordSchema {
  std::span<const FieldSchema> fields;  // all required, in the order written
};

namespace detail {

template <typename>
struct member_of;
template <typename R, typename V>
struct member_of<V R::*> {
  using record = R;
  using value = V;
};

template <typename>
inline constexpr bool is_vector = false;
template <typename T, typename A>
inline constexpr bool is_vector<std::vector<T, A>> = true;

}  // namespace detail

// Describes the data member `Member` under JSON key `key`. Nested records and
// arrays of them also need the nested record's schema.
template <auto Member>
[[nodiscard]] FieldSchema field(std::string_view key, const RecordSchema* nested = nullptr) {
  using R = typename detail::member_of<decltype(Member)>::record;
  using V = typename detail::member_of<decltype(Member)>::value;
  FieldSchema f{.key = key, .type = FieldType::string, .nested = nested};
  if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, SecureString>) {
    f.type = FieldType::string;
    f.set_string = [](void* r, std::string_view v) { static_cast<R*>(r)->*Member = V(v); };
    f.get_string = [](const void* r) -> std::string_view {
      const V& s = static_cast<const R*>(r)->*Member;
      if constexpr (std::is_same_v<V, SecureString>) {
        return s.view();
      } else {
        return s;
      }
    };
  } else if constexpr (std::is_same_v<V, std::uint32_t> || std::is_same_v<V, std::uint64_t>) {
    f.type = std::is_same_v<V, std::uint32_t> ? FieldType::u32 : FieldType::u64;
    f.set_number = [](void* r, std::uint64_t v) {
      static_cast<R*>(r)->*Member = static_cast<V>(v);
    };
    f.get_number = [](const void* r) -> std::uint64_t { return static_cast<const R*>(r)->*Member; };
  } else if constexpr (detail::is_vector<V>) {
    assert(nested != nullptr);
    f.type = FieldType::object_array;
    f.open = [](void* r) -> void* { return &(static_cast<R*>(r)->*Member).emplace_back(); };
    f.count = [](const void* r) { return (static_cast<const R*>(r)->*Member).size(); };
    f.element = [](const void* r, std::size_t i) -> const void* {
      return &(static_cast<const R*>(r)->*Member)[i];
    };
  } else {
    static_assert(std::is_class_v<V>, "unsupported member type");
    assert(nested != nullptr);
    f.type = FieldType::object;
    f.open = [](void* r) -> void* { return &(static_cast<R*>(r)->*Member); };
    f.element = [](const void* r, std::size_t) -> const void* {
      return &(static_cast<const R*>(r)->*Member);
    };
  }
  return f;
}

}  // namespace tollvane::vault

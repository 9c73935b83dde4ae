#pragma once
// Strict reader for small JSON records described by a RecordSchema.
//
// The text must be exactly one JSON object (white space around it allowed; a
// leading UTF-8 byte-order mark is skipped). Every field of the schema is
// required with its JSON type; numbers must be plain non-negative integers
// within the field's width (no fraction, exponent or minus sign). Unknown keys
// are ignored with their whole value, at every level. A key given twice in any
// object, known or ignored, is an error.
//
// Errors are one line and end with the position of the offending token's last
// byte (the closing brace for a missing field), for example
//   missing field "nonce" at line 9 column 1
//   duplicate field "kdf" at line 4 column 7
//   invalid type for "t": expected an unsigned 32-bit integer at line 6 column 11
//   invalid value for "t": expected an unsigned 32-bit integer at line 6 column 13
// Malformed JSON gives the JSON parser's own message with its line and column.
// Messages never quote string values or the text around a syntax error.

#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "vault/json_schema.hpp"

namespace tollvane::vault {

// Reads `text` into `record`, which must be the record type `schema` describes,
// default-constructed. On failure the record may be partly filled.
[[nodiscard]] Result<void> read_record(std::string_view text, const RecordSchema& schema,
                                       void* record);

template <typename T>
[[nodiscard]] Result<T> read_record(std::string_view text, const RecordSchema& schema) {
  T record{};
  if (auto r = read_record(text, schema, &record); !r) return fail(std::move(r).error());
  return record;
}

}  // namespace tollvane::vault

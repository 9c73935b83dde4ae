#pragma once
// Writes a record described by a RecordSchema as pretty-printed JSON: two
// spaces per level, keys in schema order, ": " after each key, "[]" for an
// empty array, plain decimal numbers, no trailing line break. Strings are
// escaped only where JSON requires it (quotation mark, backslash, control
// characters, the latter as \b \f \n \r \t or \u00XX); everything else is
// written as raw UTF-8. Ill-formed UTF-8 is written as U+FFFD.

#include <string>
#include <string_view>

#include "base/secure.hpp"
#include "vault/json_schema.hpp"

namespace tollvane::vault {

[[nodiscard]] std::string write_record(const RecordSchema& schema, const void* record);

// The same text in a wiping string whose buffer is sized once, for records
// holding secrets.
[[nodiscard]] SecureString write_record_secure(const RecordSchema& schema, const void* record);

// `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string quote_json(std::string_view text);

}  // namespace tollvane::vault

#pragma once
// Parses a node's reply text. Failures describe where the text went wrong but
// never quote it: a reply can be long, hostile or both.

#include <cstddef>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tollvane::rpc {

// Deeper replies are refused: copying or printing a value recurses once per level.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The whole text must be one JSON value, surrounding white space aside. The
// error reads like "parse error at line 1, column 5: <what was wrong>".
[[nodiscard]] Result<Json> parse_json_text(std::string_view text);

}  // namespace tollvane::rpc

#pragma once
// The JSON value type used across the core: insertion-ordered objects, so
// requests and results keep the key order they were built with.

#include <nlohmann/json.hpp>

namespace tollvane {

using Json = nlohmann::ordered_json;

}  // namespace tollvane

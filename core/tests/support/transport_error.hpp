#pragma once
// A refused connection's message names how long the attempt took ("after 0
// ms", "after 1 ms"), which differs between two calls in a row on a loaded
// machine; comparisons of such messages leave that figure out.

#include <regex>
#include <string>

#include "base/error.hpp"

namespace tollvane::testing_support {

inline std::string without_timing(const Error& error) {
  static const std::regex elapsed(R"(after \d+ ms)");
  return std::regex_replace(error.message(), elapsed, "after N ms");
}

}  // namespace tollvane::testing_support

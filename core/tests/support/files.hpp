#pragma once
// Reading a file back as a test sees it, independently of the code under test.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tollvane::testing_support {

// The whole file, or "" when it cannot be opened.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tollvane::testing_support

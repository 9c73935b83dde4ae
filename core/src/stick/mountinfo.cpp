/*
 * Turns mountinfo text into mount entries, one line at a time. Each line is cut at its spaces
 * first and its fields unescaped afterwards, so an escaped space in a path cannot split a field. A
 * line that does not parse is dropped and the rest are still read.
 */
#include "stick/mountinfo.hpp"

#include <cstddef>

namespace tollvane::stick {
namespace {

bool is_octal(char c) noexcept {
  return c >= '0' && c <= '7';
}

// Fields are separated by single spaces; an empty field means a damaged line.
std::vector<std::string_view> split_fields(std::string_view line) {
  // The views point into the caller's text, and two spaces in a row yield an empty field.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(' ', start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A first digit of at most 3 keeps the value within a byte: \040 gives 4 << 3 = 32, a space. A
    // backslash without three such digits after it stays as it is.
    if (field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        is_octal(field[i + 2]) && is_octal(field[i + 3])) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::optional<MountEntry> parse_mountinfo_line(std::string_view line) {
  const auto fields = split_fields(line);
  // id, parent, major:minor, root, mount point, options, optional fields..., "-",
  // type, source, super options.
  constexpr std::size_t kFixed = 6;
  if (fields.size() < kFixed + 4) return std::nullopt;
  for (const auto f : fields) {
    if (f.empty()) return std::nullopt;
  }
  // Optional fields vary in number, so the separator is searched for; without one, dash ends at
  // fields.size() and the difference below is 0.
  std::size_t dash = kFixed;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (fields.size() - dash < 3) return std::nullopt;
  if (fields[2].find(':') == std::string_view::npos) return std::nullopt;
  return MountEntry{
      .device_number = std::string(fields[2]),
      .root = unescape_mount_field(fields[3]),
      .mount_point = unescape_mount_field(fields[4]),
      .fs_type = unescape_mount_field(fields[dash + 1]),
      .source = unescape_mount_field(fields[dash + 2]),
  };
}

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (auto entry = parse_mountinfo_line(line)) entries.push_back(std::move(*entry));
    // Stops after a last line with no newline, where end + 1 would wrap to 0 and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return entries;
}

}  // namespace tollvane::stick

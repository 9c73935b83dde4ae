#pragma once
// Lines of /proc/<pid>/mountinfo. The kernel escapes space, tab, newline and
// backslash in paths as three octal digits (\040); everything else in a mount
// point is arbitrary bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::stick {

struct MountEntry {
  std::string device_number;  // "major:minor"
  std::string root;           // the folder of the file system mounted here
  std::string mount_point;
  std::string fs_type;
  std::string source;
};

// Turns every \ooo escape (value up to 0377) into its byte; other backslashes stay.
[[nodiscard]] std::string unescape_mount_field(std::string_view field);

// Nothing for a line that does not have the mountinfo shape.
[[nodiscard]] std::optional<MountEntry> parse_mountinfo_line(std::string_view line);

// The well-formed lines of a whole table, in order.
[[nodiscard]] std::vector<MountEntry> parse_mountinfo(std::string_view text);

}  // namespace tollvane::stick

// Mount points are arbitrary bytes chosen by whoever mounted them. Any line
// either fails to read or reads into fields; and any path the kernel escapes
// reads back byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stick/mountinfo.hpp"

namespace {

std::string kernel_escape(std::string_view raw) {
  std::string out;
  for (const char c : raw) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      const auto b = static_cast<unsigned char>(c);
      out += '\\';
      out += static_cast<char>('0' + (b >> 6));
      out += static_cast<char>('0' + ((b >> 3) & 7));
      out += static_cast<char>('0' + (b & 7));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane::stick;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const auto& entry : parse_mountinfo(text)) {
    if (entry.device_number.find(':') == std::string::npos) std::abort();
  }
  if (unescape_mount_field(text).size() > text.size()) std::abort();

  const std::string line = "36 35 8:17 / " + kernel_escape(text) + " rw,relatime shared:1 - vfat " +
                           kernel_escape(text) + " rw";
  const auto entry = parse_mountinfo_line(line);
  // An empty path leaves an empty field, which no kernel writes.
  if (text.empty()) {
    if (entry) std::abort();
    return 0;
  }
  if (!entry || entry->mount_point != text || entry->source != text || entry->root != "/") {
    std::abort();
  }
  return 0;
}

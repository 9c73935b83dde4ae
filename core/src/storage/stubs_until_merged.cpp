// Placeholder body so start-up links while the storage module is written.
#include <cstdlib>
#include <string>

#include "storage/data_dir.hpp"

namespace tollvane::storage {

std::filesystem::path data_dir() {
  if (const char* home = std::getenv("KEELBOX_HOME")) return std::filesystem::path(home);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "keelbox";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "keelbox";
  }
  return std::filesystem::path(".") / "keelbox";
}

}  // namespace tollvane::storage

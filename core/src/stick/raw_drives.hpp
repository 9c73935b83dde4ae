#pragma once
// The Linux drive list: block-device mounts from the mount table, classified
// through sysfs, with the system disk's fixed mounts already left out.

#include <filesystem>
#include <string>
#include <vector>

#include "stick/volumes.hpp"

namespace tollvane::stick {

struct RawDrive {
  std::filesystem::path mount;
  std::string label;  // UTF-8, empty when the device has none
  bool removable = false;
};

// In mount-table order, one entry per mount. Anything unreadable shrinks the list.
[[nodiscard]] std::vector<RawDrive> raw_drives(const VolumeSources& sources);

// Decodes the \xHH escapes udev uses in /dev/disk/by-label names.
[[nodiscard]] std::string decode_udev_name(std::string_view name);

}  // namespace tollvane::stick

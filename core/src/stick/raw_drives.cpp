#include "stick/raw_drives.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "base/hex.hpp"
#include "base/unicode.hpp"
#include "stick/mountinfo.hpp"

namespace tollvane::stick {
namespace fs = std::filesystem;
namespace {

using DiskSet = std::set<std::string>;

// Mount tables are small; anything this large is not one.
constexpr std::streamsize kMaxMountinfo = 4 << 20;
// Device-mapper and RAID stacks are shallow; the bound stops a looping fixture.
constexpr int kMaxStackDepth = 8;

std::string read_small_file(const fs::path& path, std::streamsize limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Read in pieces: the limit is a ceiling, not what a mount table usually needs,
  // and the watcher reads it every second.
  std::string text;
  char piece[16384];
  while (in && static_cast<std::streamsize>(text.size()) < limit) {
    const auto want =
        std::min<std::streamsize>(sizeof piece, limit - static_cast<std::streamsize>(text.size()));
    in.read(piece, want);
    text.append(piece, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

bool has_component(const fs::path& path, auto&& pred) {
  return std::any_of(path.begin(), path.end(), [&](const fs::path& c) { return pred(c.native()); });
}

class BlockDevices {
 public:
  explicit BlockDevices(const VolumeSources& sources) : sources_(sources) {
    std::error_code ec;
    sys_root_ = fs::canonical(sources.sys_root, ec);
  }

  // The kernel name of the block device a mount sits on, or empty.
  std::string device_of(const MountEntry& mount) const {
    std::string_view source = mount.source;
    if (source.starts_with("/dev/")) {
      source.remove_prefix(5);
      const fs::path node = sources_.dev_root / fs::path(source);
      std::error_code ec;
      fs::path resolved = fs::canonical(node, ec);
      const std::string name = (ec ? node : resolved).filename().native();
      if (is_block_device(name)) return name;
    }
    // Sources such as /dev/root name no node; the device number still does.
    // Major 0 is the kernel's anonymous devices (proc, tmpfs, cgroup, ...).
    if (mount.device_number.starts_with("0:")) return {};
    std::error_code ec;
    const fs::path by_number =
        fs::canonical(sources_.sys_root / "dev" / "block" / mount.device_number, ec);
    if (ec) return {};
    const std::string name = by_number.filename().native();
    return is_block_device(name) ? name : std::string();
  }

  // The physical disks a device lives on: its own disk for a partition, the
  // disks under its slaves for device-mapper and RAID. Empty for virtual devices.
  DiskSet disks_of(const std::string& name, int depth = 0) const {
    DiskSet disks;
    if (depth > kMaxStackDepth || is_excluded(name)) return disks;
    std::error_code ec;
    const fs::path dir = fs::canonical(class_block(name), ec);
    if (ec) return disks;
    bool stacked = false;
    for (fs::directory_iterator it(dir / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
      stacked = true;
      disks.merge(disks_of(it->path().filename().native(), depth + 1));
    }
    if (stacked) return disks;
    if (fs::exists(dir / "partition", ec)) {
      disks.insert(dir.parent_path().filename().native());
    } else if (!has_component(relative_to_sys(dir),
                              [](const std::string& c) { return c == "virtual"; })) {
      disks.insert(name);
    }
    return disks;
  }

  bool is_removable_disk(const std::string& disk) const {
    const std::string flag = read_small_file(class_block(disk) / "removable", 16);
    if (flag.starts_with('1')) return true;
    std::error_code ec;
    const fs::path dir = fs::canonical(class_block(disk), ec);
    if (ec) return false;
    return has_component(relative_to_sys(dir),
                         [](const std::string& c) { return c.starts_with("usb"); });
  }

  std::string label_of(const std::string& name) const {
    std::error_code ec;
    for (fs::directory_iterator it(sources_.dev_root / "disk" / "by-label", ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code link_ec;
      const fs::path target = fs::canonical(it->path(), link_ec);
      if (!link_ec && target.filename() == name) {
        return to_valid_utf8(decode_udev_name(it->path().filename().native()));
      }
    }
    return {};
  }

 private:
  fs::path class_block(const std::string& name) const {
    return sources_.sys_root / "class" / "block" / name;
  }

  bool is_block_device(const std::string& name) const {
    if (name.empty() || name == "." || name == "..") return false;
    std::error_code ec;
    return fs::exists(class_block(name), ec);
  }

  // Loop devices, RAM disks and optical drives never hold a stick's key.
  static bool is_excluded(const std::string& name) {
    static constexpr std::array<std::string_view, 5> kPrefixes = {"loop", "ram", "zram", "sr",
                                                                  "nbd"};
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::string_view p) { return name.starts_with(p); });
  }

  // Only the part below the sysfs root is looked at, so fixture folders cannot
  // look like buses.
  fs::path relative_to_sys(const fs::path& dir) const {
    return sys_root_.empty() ? dir : dir.lexically_relative(sys_root_);
  }

  const VolumeSources& sources_;
  fs::path sys_root_;
};

bool intersects(const DiskSet& a, const DiskSet& b) {
  return std::any_of(a.begin(), a.end(), [&](const std::string& d) { return b.contains(d); });
}

}  // namespace

std::string decode_udev_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && name.size() - i >= 4 && name[i + 1] == 'x') {
      const int hi = hex_digit_value(name[i + 2]);
      const int lo = hex_digit_value(name[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>((hi << 4) | lo));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

std::vector<RawDrive> raw_drives(const VolumeSources& sources) {
  std::vector<RawDrive> drives;
  const auto mounts = parse_mountinfo(read_small_file(sources.mountinfo, kMaxMountinfo));
  const BlockDevices devices(sources);

  // The visible "/" is the last one mounted there.
  DiskSet system_disks;
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (it->mount_point == "/") {
      const std::string device = devices.device_of(*it);
      if (!device.empty()) system_disks = devices.disks_of(device);
      break;
    }
  }

  for (const auto& mount : mounts) {
    // A bind of a folder inside a file system is not the drive's root.
    if (mount.root != "/") continue;
    const std::string device = devices.device_of(mount);
    if (device.empty()) continue;
    const DiskSet disks = devices.disks_of(device);
    if (disks.empty()) continue;
    const bool removable = std::all_of(disks.begin(), disks.end(), [&](const std::string& d) {
      return devices.is_removable_disk(d);
    });
    if (!removable && intersects(disks, system_disks)) continue;
    drives.push_back({fs::path(mount.mount_point), devices.label_of(device), removable});
  }
  return drives;
}

}  // namespace tollvane::stick

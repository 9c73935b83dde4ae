/*
 * Writes the files and symlinks that the volume code reads, so that it can be run on sources() in
 * place of the real system paths. A disk, partition or virtual device gets a folder under
 * sys/devices, a link to it in sys/class/block and an empty file in dev. Partitions and device
 * numbers are resolved through that link, so their disk or device must be added first. Mount lines
 * are independent of all this and may name devices that were never added.
 */
#pragma once
// A fake machine for the drive list: a mount table, a sysfs tree and a /dev
// tree in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "stick/volumes.hpp"
#include "support/temp_wallet_env.hpp"

namespace tollvane::stick::testing {

namespace fs = std::filesystem;

// Missing parent folders are created and old content is replaced, so callers can name any path in
// the tree.
inline void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The kernel's escaping of paths in mountinfo.
inline std::string escape_mount_field(std::string_view raw) {
  // Spaces separate the fields and newlines the entries, so neither may appear raw. The codes are
  // octal: 040 is 32, the space.
  std::string out;
  for (const char c : raw) {
    switch (c) {
      case ' ':
        out += "\\040";
        break;
      case '\t':
        out += "\\011";
        break;
      case '\n':
        out += "\\012";
        break;
      case '\\':
        // The backslash is escaped too, so a folder really named with the text \040 becomes
        // \134040 and is not read back as a space.
        out += "\\134";
        break;
      default:
        out += c;
    }
  }
  return out;
}

using testing_support::TempDir;

class FakeSystem {
 public:
  FakeSystem() : sys_(tmp_.path() / "sys"), dev_(tmp_.path() / "dev") {
    fs::create_directories(sys_ / "class" / "block");
    fs::create_directories(dev_);
    // The mount table exists from the start, so a machine with nothing mounted is an empty file
    // and not a missing one.
    write_file(mountinfo_path(), "");
  }

  [[nodiscard]] VolumeSources sources() const { return {mountinfo_path(), sys_, dev_}; }
  [[nodiscard]] const fs::path& root() const { return tmp_.path(); }

  // A whole disk at sysfs devices/<bus>/block/<name>.
  void add_disk(const std::string& name, const std::string& bus, std::string_view removable) {
    const fs::path dir = sys_ / "devices" / bus / "block" / name;
    // The value ends in a newline, as sysfs attributes do.
    write_file(dir / "removable", std::string(removable) + "\n");
    link_class(name, dir);
    add_node(name);
  }

  void add_partition(const std::string& disk, const std::string& name) {
    // Following the class link puts the partition's folder inside its disk's folder, as in sysfs.
    // canonical throws if the disk was not added before.
    const fs::path dir = fs::canonical(sys_ / "class" / "block" / disk) / name;
    write_file(dir / "partition", "1\n");
    link_class(name, dir);
    add_node(name);
  }

  void add_virtual(const std::string& name) {
    const fs::path dir = sys_ / "devices" / "virtual" / "block" / name;
    // The slaves folder starts empty; add_mapper puts an entry in it.
    fs::create_directories(dir / "slaves");
    link_class(name, dir);
    add_node(name);
  }

  // A device-mapper device stacked on `slave`, reachable as /dev/mapper/<mapper_name>.
  void add_mapper(const std::string& name, const std::string& mapper_name,
                  const std::string& slave) {
    add_virtual(name);
    // Only the entry names under slaves/ are read.
    fs::create_directories(sys_ / "devices" / "virtual" / "block" / name / "slaves" / slave);
    fs::create_directories(dev_ / "mapper");
    // The target is relative to dev/mapper, so ../dm-0 leads to dev/dm-0.
    fs::create_symlink("../" + name, dev_ / "mapper" / mapper_name);
  }

  void add_dev_link(const std::string& folder, const std::string& link_name,
                    const std::string& device) {
    fs::create_directories(dev_ / "disk" / folder);
    // Two levels up, because the link sits in dev/disk/<folder>.
    fs::create_symlink("../../" + device, dev_ / "disk" / folder / link_name);
  }

  void add_device_number(const std::string& number, const std::string& device) {
    fs::create_directories(sys_ / "dev" / "block");
    // Resolves the class link first, so the device has to exist by now; otherwise canonical
    // throws.
    fs::create_directory_symlink(fs::canonical(sys_ / "class" / "block" / device),
                                 sys_ / "dev" / "block" / number);
  }

  // Appends a mountinfo line; `mount_point` is taken as raw bytes and escaped.
  void mount(const std::string& source, const std::string& mount_point,
             const std::string& root = "/", const std::string& number = "8:1",
             const std::string& type = "ext4") {
    // Opened for appending on each call and closed on return, so a reader sees the line at once.
    std::ofstream out(mountinfo_path(), std::ios::app | std::ios::binary);
    // The first id is 21. Mounting /dev/sda1 at "/media/a b" gives: 21 1 8:1 / /media/a\040b
    // rw,relatime shared:21 - ext4 /dev/sda1 rw
    const int id = ++next_id_;
    out << id << " 1 " << number << ' ' << escape_mount_field(root) << ' '
        << escape_mount_field(mount_point) << " rw,relatime shared:" << id << " - " << type << ' '
        << escape_mount_field(source) << " rw\n";
  }

  // A real folder under the fixture to mount at.
  [[nodiscard]] fs::path folder(const std::string& relative) const {
    // This creates the folder only; a mount call is still needed to list it.
    const fs::path path = tmp_.path() / "media" / relative;
    fs::create_directories(path);
    return path;
  }

 private:
  [[nodiscard]] fs::path mountinfo_path() const { return tmp_.path() / "mountinfo"; }

  void link_class(const std::string& name, const fs::path& dir) {
    // The folder must exist before the link is made. Adding the same name twice throws, since the
    // link is already there.
    fs::create_directories(dir);
    fs::create_directory_symlink(fs::relative(dir, sys_ / "class" / "block"),
                                 sys_ / "class" / "block" / name);
  }

  void add_node(const std::string& name) { write_file(dev_ / name, ""); }

  // Declared before sys_ and dev_ because their initial values are built from its path.
  TempDir tmp_;
  fs::path sys_;
  fs::path dev_;
  int next_id_ = 20;
};

// Sets (or unsets, with nullopt) an environment variable for one scope.
using testing_support::ScopedEnv;

}  // namespace tollvane::stick::testing

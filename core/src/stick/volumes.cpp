/*
 * Turns the raw drive list into the volumes shown to the user. Each drive gets a display name and
 * the wallet ids found on it, and a mount point already taken is skipped. The folder from the test
 * variable is added last, under the same duplicate check. list_volumes then rejects the whole
 * result if a name or path is not valid UTF-8.
 */
#include "stick/volumes.hpp"

#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#include "base/unicode.hpp"
#include "stick/raw_drives.hpp"

namespace tollvane::stick {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTestMountVariable = "KEELBOX_TEST_MOUNT";

// /media/KEY is shown as KEY. The mount "/" has no last component, so the label is used, and the
// path itself if there is no label.
std::string display_name(const fs::path& mount, const std::string& label) {
  const std::string last = mount.filename().native();
  if (!last.empty()) return to_valid_utf8(last);
  if (!label.empty()) return label;
  return to_valid_utf8(mount.native());
}

// Paths as sets of components: separators repeated or trailing do not make a new path.
fs::path component_key(const fs::path& path) {
  fs::path key;
  for (const auto& part : path) {
    // A trailing slash iterates as an empty last part; without this test /media/x/ and /media/x
    // would differ.
    if (!part.empty()) key /= part;
  }
  return key;
}

}  // namespace

std::vector<std::string> list_wallet_ids(const fs::path& mount) {
  std::vector<std::string> ids;
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop and leaves the ids gathered so
  // far.
  for (fs::directory_iterator it(mount / ".keelbox", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.extension().native() == ".json") ids.push_back(to_valid_utf8(name.stem().native()));
  }
  return ids;
}

std::vector<Volume> enumerate_volumes(const VolumeSources& sources) {
  std::vector<Volume> volumes;
  std::set<fs::path> taken;
  for (auto& drive : raw_drives(sources)) {
    // The first drive in table order keeps the mount point.
    if (!taken.insert(component_key(drive.mount)).second) continue;
    // Initialisers run in order, so the name is built before the mount is moved out.
    Volume volume{.name = display_name(drive.mount, drive.label),
                  .mount = std::move(drive.mount),
                  .removable = drive.removable,
                  .wallets = {}};
    // Reads volume.mount because drive.mount has been moved from by now.
    volume.wallets = list_wallet_ids(volume.mount);
    volumes.push_back(std::move(volume));
  }

  if (const char* value = std::getenv(kTestMountVariable)) {
    const fs::path mount(value);
    std::error_code ec;
    if (fs::is_directory(mount, ec) && !taken.contains(component_key(mount))) {
      volumes.push_back({.name = "TEST-MOUNT",
                         .mount = mount,
                         .removable = true,
                         .wallets = list_wallet_ids(mount),
                         .test_folder = true});
    }
  }
  return volumes;
}

std::vector<Volume> enumerate_volumes() {
  return enumerate_volumes(VolumeSources{});
}

Result<std::vector<Volume>> list_volumes() {
  return list_volumes(VolumeSources{});
}

Result<std::vector<Volume>> list_volumes(const VolumeSources& sources) {
  auto volumes = enumerate_volumes(sources);
  for (const auto& volume : volumes) {
    // One bad path fails the whole list instead of dropping that volume.
    if (!is_valid_utf8(volume.mount.native()) || !is_valid_utf8(volume.name)) {
      return fail("path contains invalid UTF-8 characters");
    }
  }
  return volumes;
}

}  // namespace tollvane::stick

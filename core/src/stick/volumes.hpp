#pragma once
// Candidate drives for the stick: removable and fixed block-device mounts,
// minus the system disk, plus the test mount. Rebuilt on every call.

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tollvane::stick {

struct Volume {
  std::string name;
  std::filesystem::path mount;
  bool removable = false;
  std::vector<std::string> wallets;  // ids with a key file under .keelbox, directory order
  // The folder named by KEELBOX_TEST_MOUNT: on the same disk as the wallet,
  // so the page says so lest anyone pair it by mistake.
  bool test_folder = false;

  friend bool operator==(const Volume&, const Volume&) = default;
};

// Where the operating system's view comes from; tests point these at fixtures.
struct VolumeSources {
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
  std::filesystem::path sys_root = "/sys";
  std::filesystem::path dev_root = "/dev";
};

[[nodiscard]] std::vector<Volume> enumerate_volumes();
[[nodiscard]] std::vector<Volume> enumerate_volumes(const VolumeSources& sources);

// Wallet ids with a "<id>.json" entry in the mount's ".keelbox" folder.
[[nodiscard]] std::vector<std::string> list_wallet_ids(const std::filesystem::path& mount);

// The volumes offered to the user, whose names and mount paths are all valid
// UTF-8. Error: "path contains invalid UTF-8 characters".
[[nodiscard]] Result<std::vector<Volume>> list_volumes();
[[nodiscard]] Result<std::vector<Volume>> list_volumes(const VolumeSources& sources);

}  // namespace tollvane::stick

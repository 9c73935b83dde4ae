#pragma once
// The stick's half of the lock: "<mount>/.keelbox/<wallet id>.json" holding the
// 32-byte stick secret.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/secure.hpp"
#include "stick/volumes.hpp"

namespace tollvane::stick {

[[nodiscard]] std::filesystem::path key_file_path(const std::filesystem::path& mount,
                                                  std::string_view wallet_id);

// The folder a mount path names and the file system it lies on. A stick pulled
// from under a mount folder that stays behind changes it.
struct MountIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const MountIdentity&) const = default;
};
[[nodiscard]] std::optional<MountIdentity> mount_identity(const std::filesystem::path& mount);

// Creates the key folder, writes and flushes "<wallet id>.tmp" there, renames
// it onto the key file and flushes the folder (platform::replace_file; a
// failure before the rename removes the temporary file), hides the folder and
// reads the file back to compare. `at_start` is the mount's identity when the
// caller began (taken here when absent): if the key file did not land on that
// file system, or the mount no longer names it, the stick was pulled and the
// write fails; a key file that landed elsewhere (on the folder left behind) is
// removed. Errors: "USB path <mount> is not a mounted folder", "cannot write to
// <mount>: …", "cannot create <path>: …" (opening the temporary file or
// renaming it), the OS message of a failed write, flush or close of the file or
// of a failed flush of the folder (a file system that cannot flush folders
// passes), "could not verify the key written to the USB", "the USB stick at
// <mount> was removed while the key was being written".
[[nodiscard]] Result<void> write_key_file(std::string_view mount, std::string_view wallet_id,
                                          const Secret<32>& secret,
                                          std::optional<MountIdentity> at_start = std::nullopt);

// The secret of a key file that reads, parses, names this wallet and holds 32
// bytes; nothing otherwise. Never an error.
[[nodiscard]] std::optional<Secret<32>> read_stick_secret(const std::filesystem::path& mount,
                                                          std::string_view wallet_id);

struct PairedStick {
  std::filesystem::path mount;
  Secret<32> secret;
};

// The first candidate drive, in list order, holding a valid key file for the wallet.
[[nodiscard]] std::optional<PairedStick> find_paired_stick(std::string_view wallet_id);
[[nodiscard]] std::optional<PairedStick> find_paired_stick(std::string_view wallet_id,
                                                           const VolumeSources& sources);

[[nodiscard]] bool paired_stick_present(std::string_view wallet_id);

// Every candidate drive holding a valid key file for the wallet, in list
// order: a copy of a key file on another drive is one of them.
[[nodiscard]] std::vector<PairedStick> find_paired_sticks(std::string_view wallet_id);

}  // namespace tollvane::stick

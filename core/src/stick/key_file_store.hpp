#pragma once
// The stick's half of the lock: "<mount>/.keelbox/<wallet id>.json" holding the
// 32-byte stick secret.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/secure.hpp"
#include "stick/volumes.hpp"

namespace tollvane::stick {

[[nodiscard]] std::filesystem::path key_file_path(const std::filesystem::path& mount,
                                                  std::string_view wallet_id);

// Creates the key folder, writes and flushes the key file, hides the folder and
// reads the file back to compare. Errors: "USB path <mount> is not a mounted
// folder", "cannot write to <mount>: …", "cannot create <path>: …", the OS
// message of a failed write or flush, "could not verify the key written to the USB".
[[nodiscard]] Result<void> write_key_file(std::string_view mount, std::string_view wallet_id,
                                          const Secret<32>& secret);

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

}  // namespace tollvane::stick

#pragma once
// The data directory and its files. Nothing here keeps state: the directory is
// worked out again at every use, so a changed environment takes effect at once.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tollvane::storage {

// KEELBOX_HOME when set (used as is, even empty), else $XDG_DATA_HOME/keelbox,
// else ~/.local/share/keelbox, else ./keelbox. Never fails, creates nothing.
[[nodiscard]] std::filesystem::path data_dir();
[[nodiscard]] std::filesystem::path vault_path();
[[nodiscard]] std::filesystem::path settings_path();

// True when anything at all sits at the vault path (even an empty file or a folder).
[[nodiscard]] bool vault_exists();

// Replaces `target`, a file of the data directory, with `content` as a whole,
// or leaves the old content: the bytes go to a temporary file of its own
// beside it ("<stem>.<random>.tmp", created exclusively), are flushed, renamed
// over the target, and the folder is flushed (platform::replace_file). Runs
// under the data-directory lock (DataDirLock), and clears temporary files of
// the same stem that a killed writer left. A failed write removes its
// temporary file; only a failed flush of the folder, after the rename, leaves
// the new content in place. Errors carry the operating system's message.
[[nodiscard]] Result<void> write_atomic(const std::filesystem::path& target,
                                        std::string_view content);

// Copies "vault.json" to "vault.replaced-<unix seconds>.json" beside it,
// through write_atomic, so the copy is whole or absent.
// Error: "backing up previous vault: <OS message>".
[[nodiscard]] Result<void> backup_vault();

}  // namespace tollvane::storage

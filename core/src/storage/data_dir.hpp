#pragma once
// Where the program keeps its files on this computer.

#include <filesystem>

namespace tollvane::storage {

// KEELBOX_HOME if set (used unchanged), else $XDG_DATA_HOME/keelbox, else
// $HOME/.local/share/keelbox, else ./keelbox. Resolved afresh on every call;
// never fails and creates nothing.
[[nodiscard]] std::filesystem::path data_dir();

}  // namespace tollvane::storage

#pragma once
// "vault.json" on disk: read and parsed afresh at every use, replaced whole.

#include "base/error.hpp"
#include "vault/records.hpp"

namespace tollvane::storage {

// Errors: "no wallet found at <path>: <OS message>", or the reader's message
// with line and column.
[[nodiscard]] Result<vault::VaultFile> load_vault();

// Serialises and replaces "vault.json" through write_atomic.
[[nodiscard]] Result<void> save_vault(const vault::VaultFile& vault);

}  // namespace tollvane::storage

/*
 * Moves a VaultFile between memory and disk: loading reads the text before parsing it, saving
 * serialises before write_atomic replaces the file.
 */
#include "storage/vault_file.hpp"

#include "platform/posix_file.hpp"
#include "storage/data_dir.hpp"
#include "vault/record_text.hpp"

namespace tollvane::storage {

Result<vault::VaultFile> load_vault() {
  const auto path = vault_path();
  auto text = platform::read_file(path);
  // Any read failure gets this wording, including denied permission.
  if (!text) return fail(std::move(text).error().context("no wallet found at " + path.string()));
  return vault::parse_vault(*text);
}

Result<void> save_vault(const vault::VaultFile& vault) {
  return write_atomic(vault_path(), vault::serialize_vault(vault));
}

}  // namespace tollvane::storage

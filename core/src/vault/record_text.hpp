#pragma once
// The exact text of the vault file and the stick key file, and reading it back.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secure.hpp"
#include "vault/records.hpp"

namespace tollvane::vault {

// Pretty-printed JSON with the keys in their fixed order, no trailing line break.
[[nodiscard]] std::string serialize_vault(const VaultFile& vault);

// The key file's text holds the stick secret, so it comes in a wiping string.
[[nodiscard]] SecureString serialize_key_file(const KeyFile& key_file);

// Reads a vault file: every field present with its JSON type, unknown keys
// ignored, no key twice. Values are not checked; errors carry the position.
[[nodiscard]] Result<VaultFile> parse_vault(std::string_view text);

// Reads a key file under the same rules. "version" is read but not judged.
[[nodiscard]] Result<KeyFile> parse_key_file(std::string_view text);

}  // namespace tollvane::vault

#pragma once
// The check applied to a vault file brought from another computer.

#include <string_view>

#include "base/error.hpp"
#include "vault/records.hpp"

namespace tollvane::vault {

inline constexpr std::string_view kNotAWalletFile = "That file isn't a Tollvane wallet file.";

// Parses like parse_vault, then requires a version-1 vault with a 32-digit hex
// wallet id, argon2id with m_kib 8192..1048576, t 1..10 and p 1..4, a 48-digit
// hex nonce, a ciphertext of at most 4096 bytes and at least one account. Every
// failure is the single kNotAWalletFile error; the reader's message is dropped.
[[nodiscard]] Result<VaultFile> check_imported_vault(std::string_view text);

}  // namespace tollvane::vault

#pragma once
// Which wallets' receive addresses were checked against their recovery phrase
// on this computer. Kept in "verified.json" beside the vault, whose format
// stays as it is: a digest of each wallet's accounts, by wallet id, written
// at unlock (and when an unlocked wallet changes its accounts).
//
// It tells a fresh or imported vault, whose addresses nobody has derived here
// yet, from one that was unlocked; it is no defence against someone who can
// write the data directory, which unlock's own check covers.

#include "base/error.hpp"
#include "vault/records.hpp"

namespace tollvane::storage {

// Whether the vault's accounts are those last verified for its wallet id.
[[nodiscard]] bool addresses_verified(const vault::VaultFile& vault);

// Records the vault's accounts as verified; other wallets' records stay.
[[nodiscard]] Result<void> remember_verified(const vault::VaultFile& vault);

}  // namespace tollvane::storage

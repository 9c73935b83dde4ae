#pragma once
// Which wallets' account lists the holder of the recovery phrase vouched for
// on this computer. Kept in "verified.json" beside the vault, by wallet id: an
// HMAC-SHA256 of the wallet id and every account's index and addresses, under
// a key derived from the seed. Writing a valid record, like checking one,
// needs the phrase; a record of any other kind (such as the plain digests of
// version 1) is never accepted. Without the seed the file proves nothing, so
// nothing decides from it while the wallet is locked.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "vault/records.hpp"

namespace tollvane::storage {

using ListTag = std::array<std::uint8_t, 32>;

// The tag a "verified.json" text of version 2 holds for `wallet_id`, if any.
[[nodiscard]] std::optional<ListTag> recorded_tag(std::string_view text,
                                                  std::string_view wallet_id);

// Whether "verified.json" holds a record for the vault's wallet id that the
// seed's holder made for exactly these accounts (names aside).
[[nodiscard]] bool vouched_for(const vault::VaultFile& vault,
                               std::span<const std::uint8_t, 64> seed);

// Records the vault's accounts as vouched for by the seed's holder; other
// wallets' records stay.
[[nodiscard]] Result<void> remember_verified(const vault::VaultFile& vault,
                                             std::span<const std::uint8_t, 64> seed);

}  // namespace tollvane::storage

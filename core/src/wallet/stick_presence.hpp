#pragma once
// Whether the stick that counts is plugged in: the one the session was
// unlocked with while a session of this wallet is open, else any drive with a
// key file for the wallet.

#include <span>
#include <string_view>

#include "stick/key_file_store.hpp"
#include "wallet/inner.hpp"

namespace tollvane::wallet {

// `sticks` are the drives with a key file for `wallet_id`
// (stick::find_paired_sticks), read before the session lock is taken.
[[nodiscard]] bool counted_stick_present(Inner& inner, std::string_view wallet_id,
                                         std::span<const stick::PairedStick> sticks);

// The same under a session lock the caller already holds.
[[nodiscard]] bool counted_stick_present(const std::optional<Session>& session,
                                         std::string_view wallet_id,
                                         std::span<const stick::PairedStick> sticks);

}  // namespace tollvane::wallet

#pragma once
// Locks signing when the paired stick goes away: as soon as the mount table
// changes or a block device leaves, and at least once a second, checks the
// stick of the wallet on this computer, wipes the session and any prepared
// send while it is absent, and reports every change through `emit`. Each round
// also ends a session whose accounts "vault.json" no longer lists
// (end_session_if_vault_changed) and reports that too, whoever noticed it.

#include <functional>
#include <memory>

#include "wallet/inner.hpp"

namespace tollvane::wallet {

using EmitWalletState = std::function<void()>;

// One round without the sleep; returns whether it emitted.
bool stick_watcher_round(Inner& inner, const EmitWalletState& emit);

// Starts the endless loop on a detached thread; it ends with the process.
// KEELBOX_STICK_EVENTS=off (read here, once) leaves out the event sources and
// with them the early rounds. A thread that cannot be started stops the program.
void start_stick_watcher(std::shared_ptr<Inner> inner, EmitWalletState emit);

}  // namespace tollvane::wallet

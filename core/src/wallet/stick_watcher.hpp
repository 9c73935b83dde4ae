#pragma once
// Locks signing when the paired stick goes away: once a second, checks the
// stick of the wallet on this computer, wipes the session and any prepared
// send while it is absent, and reports every change through `emit`.

#include <functional>
#include <memory>

#include "wallet/inner.hpp"

namespace tollvane::wallet {

using EmitWalletState = std::function<void()>;

// One round without the sleep; returns whether it emitted.
bool stick_watcher_round(Inner& inner, const EmitWalletState& emit);

// Starts the endless 1-second loop on a detached thread; it ends with the
// process. A thread that cannot be started stops the program.
void start_stick_watcher(std::shared_ptr<Inner> inner, EmitWalletState emit);

}  // namespace tollvane::wallet

#pragma once
// Follows sent transfers on their networks in the background and reports
// every change of the activity record, so the front ends can refresh it.

#include <functional>

namespace tollvane::wallet {

using EmitActivity = std::function<void()>;

// Starts the follower on a detached thread; it ends with the process. It asks
// the networks every 2 s while a transfer waiting for its block is less than a
// minute old, every 15 s while any is followed (a landed one until it is
// final, a replaced or expired one for ten more minutes), and otherwise sleeps until a transfer is
// recorded (or a minute passes, for records another process made). `emit`
// runs after each change. A thread that cannot be started stops the program.
void start_activity_follower(EmitActivity emit);

}  // namespace tollvane::wallet

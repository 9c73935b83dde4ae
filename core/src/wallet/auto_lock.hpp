#pragma once
// Ends the session when the user walks away: after a stretch without input,
// and when the desktop locks or the computer is about to sleep. Each ends it
// as the lock command does and, when a session was open, reports it through
// `emit`, as the stick watcher does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/desktop_lock_signals.hpp"
#include "wallet/inner.hpp"
#include "wallet/stick_watcher.hpp"

namespace tollvane::wallet {

// The time of the user's last input, for the idle lock.
class UserActivity {
 public:
  // A steady time; tests pass their own.
  using Clock = std::function<std::chrono::nanoseconds()>;

  // Without a clock, time since boot, so a computer that slept has been idle
  // for that long. Creation counts as input.
  explicit UserActivity(Clock clock = {});

  // Called on any keyboard or pointer input or request, from any thread;
  // cheap enough for every pointer motion.
  void touch();

  [[nodiscard]] std::chrono::nanoseconds idle_for() const;

 private:
  Clock clock_;
  std::atomic<std::int64_t> last_ns_;
};

// Ends the session once `activity` has been idle for `minutes` minutes of
// length `minute`; 0 minutes never does. Returns whether it emitted.
bool idle_lock_round(Inner& inner, const UserActivity& activity, std::uint32_t minutes,
                     std::chrono::nanoseconds minute, const EmitWalletState& emit);

// Runs idle_lock_round on a detached thread, about once a second, with the
// auto_lock_minutes setting (read only after a minute without input); it
// ends with the process. A minute lasts 60 s, or as many seconds (1 to 60) as
// the test hook KEELBOX_TEST_MINUTE_SECONDS holds at the start. A thread
// that cannot be started stops the program.
void start_idle_lock(std::shared_ptr<Inner> inner, std::shared_ptr<const UserActivity> activity,
                     EmitWalletState emit);

// Ends the session on each of the desktop's lock and sleep signals
// (platform::listen_for_desktop_lock) for as long as the result is kept.
[[nodiscard]] std::unique_ptr<platform::DesktopLockSignals> start_desktop_lock(
    std::shared_ptr<Inner> inner, EmitWalletState emit);

}  // namespace tollvane::wallet

/*
 * Ends the session after idle time or on a desktop lock signal. UserActivity holds the time of the
 * last input as one atomic number, which input handlers store and the idle thread reads. Both ways
 * go through end_session, whose result decides whether the callback runs, so a wallet that is
 * already locked causes no event.
 */
#include "wallet/auto_lock.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "portfolio/settings.hpp"
#include "wallet/lifecycle.hpp"

namespace tollvane::wallet {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr nanoseconds kRealMinute = seconds(60);
constexpr nanoseconds kLongestCheck = seconds(1);

// CLOCK_BOOTTIME goes on while the computer is suspended; steady_clock does not.
nanoseconds since_boot() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

// Returns true even when the delivery threw, so idle_lock_round's result depends on the session
// alone.
bool emit_quietly(const EmitWalletState& emit) {
  try {
    if (emit) emit();
  } catch (...) {
    // A failed delivery is dropped; the next change emits again.
  }
  return true;
}

// Tests shorten the minute; nothing can lengthen it.
nanoseconds minute_length() {
  const char* text = std::getenv("KEELBOX_TEST_MINUTE_SECONDS");
  if (text == nullptr) return kRealMinute;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The whole text must be a number from 1 to 60: "5" gives five seconds, while "5x", "0", "61"
  // and an empty text give the real minute.
  if (end == text || *end != '\0' || value < 1 || value > 60) return kRealMinute;
  return seconds(value);
}

}  // namespace

// last_ns_ is initialised by calling clock_, so clock_ must stay declared first in the class.
UserActivity::UserActivity(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(since_boot)), last_ns_(clock_().count()) {}

void UserActivity::touch() {
  // Relaxed order is enough because the number stands alone and publishes no other data.
  last_ns_.store(clock_().count(), std::memory_order_relaxed);
}

nanoseconds UserActivity::idle_for() const {
  return clock_() - nanoseconds(last_ns_.load(std::memory_order_relaxed));
}

bool idle_lock_round(Inner& inner, const UserActivity& activity, std::uint32_t minutes,
                     nanoseconds minute, const EmitWalletState& emit) {
  if (minutes == 0 || activity.idle_for() < minute * minutes) return false;
  return end_session(inner) && emit_quietly(emit);
}

void start_idle_lock(std::shared_ptr<Inner> inner, std::shared_ptr<const UserActivity> activity,
                     EmitWalletState emit) {
  const nanoseconds minute = minute_length();
  // A shortened minute is checked four times: 2 s gives a check every 500 ms, while 60 s is capped
  // at 1 s.
  const nanoseconds check = std::min(kLongestCheck, minute / 4);
  try {
    std::thread([inner = std::move(inner), activity = std::move(activity), emit = std::move(emit),
                 minute, check] {
      for (;;) {
        std::this_thread::sleep_for(check);
        // Nothing is due before a minute has passed: the settings stay unread.
        if (activity->idle_for() < minute) continue;
        // The setting is loaded on each due round, so a changed value applies without a restart.
        idle_lock_round(*inner, *activity, portfolio::load_auto_lock_minutes(), minute, emit);
      }
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "tollvane: cannot start the idle lock: %s\n", e.what());
    std::abort();
  }
}

std::unique_ptr<platform::DesktopLockSignals> start_desktop_lock(std::shared_ptr<Inner> inner,
                                                                 EmitWalletState emit) {
  return platform::listen_for_desktop_lock(
      [inner = std::move(inner), emit = std::move(emit)](platform::DesktopLock) {
        if (end_session(*inner)) emit_quietly(emit);
      });
}

}  // namespace tollvane::wallet

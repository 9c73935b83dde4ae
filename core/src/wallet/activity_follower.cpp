/*
 * Keeps one endless loop that reads the activity record, waits for it to change, and either
 * reports the change or, when the wait runs out, asks the networks about the followed transfers.
 */
#include "wallet/activity_follower.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "activity/activity.hpp"
#include "base/clock.hpp"
#include "send/follow_transfers.hpp"

namespace tollvane::wallet {
namespace {

using std::chrono::steady_clock;

constexpr std::chrono::seconds kIdleCheck{60};

void emit_quietly(const EmitActivity& emit) {
  try {
    if (emit) emit();
  } catch (...) {
    // A failed delivery is dropped; the next change emits again.
  }
}

[[noreturn]] void follow(const EmitActivity& emit) {
  std::uint64_t seen = activity::change_count();
  auto next_round = steady_clock::now();
  for (;;) {
    auto transfers = activity::readable_activity();
    const auto delay =
        transfers ? send::follow_delay(*transfers, unix_seconds_now()) : std::nullopt;
    // next_round survives wake-ups, so a run of changes does not push the network round back.
    const auto deadline = delay ? next_round : steady_clock::now() + kIdleCheck;
    if (activity::wait_for_change(seen, deadline)) {
      // Counted before the record is read again, so a change landing after this line still differs
      // from seen at the next wait.
      seen = activity::change_count();
      emit_quietly(emit);
      continue;
    }
    if (!delay) continue;
    // Its own changes wake the wait above, which reports them.
    (void)send::follow_round(unix_seconds_now());
    next_round = steady_clock::now() + *delay;
  }
}

}  // namespace

void start_activity_follower(EmitActivity emit) {
  try {
    std::thread([emit = std::move(emit)] { follow(emit); }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "tollvane: cannot start the activity follower: %s\n", e.what());
    std::abort();
  }
}

}  // namespace tollvane::wallet

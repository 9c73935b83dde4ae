/*
 * Checks the idle lock, which ends a wallet session after a set number of minutes without input.
 * Time comes from a clock that the tests move by hand, so nothing sleeps and limits can be tested
 * to the nanosecond. A test opens a session, advances the clock and runs one round, then looks at
 * the return value, the session, the pending item and the event count.
 */
#include "wallet/auto_lock.hpp"

#include <gtest/gtest.h>

namespace tollvane::wallet {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// A hand-moved clock, a session to end and a count of the events.
class IdleLock : public ::testing::Test {
 protected:
  // Declared before activity, whose clock reads this member: members are initialised in
  // declaration order, so the clock has a value from the start.
  nanoseconds now = 1000h;
  UserActivity activity{[this] { return now; }};
  Inner inner;
  int events = 0;
  EmitWalletState emit = [this] { ++events; };

  void open_session() {
    inner.install_session(
        Session{"wallet", LockedSecret<64>(), stick::StickFingerprint::of(Secret<32>{})});
    inner.set_pending({});
  }
  // Returns true when the round ended a session. The length of a minute is a parameter so that a
  // case can shrink it.
  bool round(std::uint32_t minutes, nanoseconds minute = 60s) {
    return idle_lock_round(inner, activity, minutes, minute, emit);
  }
  bool has_session() {
    return inner.with_session([](const std::optional<Session>& s) { return s.has_value(); });
  }
};

TEST_F(IdleLock, EndsTheSessionOnceTheSettingHasPassedWithoutInput) {
  struct Case {
    std::uint32_t minutes;
    nanoseconds minute;
    nanoseconds idle;
    bool ends;
  };
  // The limit is minutes times the length of a minute, and reaching it exactly is enough: 3
  // minutes of 1s end at 3s but not at 2999ms.
  const Case cases[] = {
      {15, 60s, 15min - 1ns, false},
      {15, 60s, 15min, true},
      {1, 60s, 59s, false},
      {1, 60s, 61s, true},
      {1440, 60s, 1440min - 1s, false},
      {1440, 60s, 1440min, true},
      {0, 60s, 100'000h, false},  // never
      {3, 1s, 2999ms, false},     // a test's short minute
      {3, 1s, 3s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minutes << " minutes of " << c.minute.count()
                                    << " ns, idle " << c.idle.count() << " ns");
    open_session();
    activity.touch();
    now += c.idle;
    // The fixture is shared by all rows, so the count restarts here.
    events = 0;
    EXPECT_EQ(round(c.minutes, c.minute), c.ends);
    EXPECT_EQ(has_session(), !c.ends);
    EXPECT_EQ(inner.take_pending().has_value(), !c.ends);
    EXPECT_EQ(events, c.ends ? 1 : 0);
    (void)inner.take_session();
  }
}

TEST_F(IdleLock, InputPostponesItAndAnEndedSessionIsNotReportedAgain) {
  open_session();
  now += 10min;
  // Input moves the deadline: the session ends 25 minutes after it was opened, which is 15 after
  // this touch.
  activity.touch();
  now += 10min;
  EXPECT_FALSE(round(15));
  EXPECT_EQ(activity.idle_for(), 10min);
  now += 5min;
  EXPECT_TRUE(round(15));
  // Still idle, nothing left to end: quiet, though a review prepared while
  // locked is dropped as Lock would.
  inner.set_pending({});
  now += 1min;
  EXPECT_FALSE(round(15));
  EXPECT_FALSE(inner.take_pending().has_value());
  EXPECT_EQ(events, 1);
}

// No touch is made here, so the idle time has to be counted from the construction of the activity
// object.
TEST_F(IdleLock, StartUpCountsAsInput) {
  EXPECT_EQ(activity.idle_for(), 0ns);
  open_session();
  now += 14min;
  EXPECT_FALSE(round(15));
}

TEST_F(IdleLock, ADeliveryFailureIsIgnored) {
  open_session();
  now += 16min;
  // The round must swallow this exception and still report that the session ended; a failed
  // notification may not keep the wallet open.
  emit = [] { throw std::runtime_error("window gone"); };
  EXPECT_TRUE(round(15));
  EXPECT_FALSE(has_session());
}

}  // namespace
}  // namespace tollvane::wallet

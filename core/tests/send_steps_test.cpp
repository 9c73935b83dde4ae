/*
 * Drives confirm_send with a planted pending send and an injected clock, and tells the outcomes
 * apart by the text of the refusal. A test calls prepare, then confirm with an id and an age; the
 * first check that fails names itself, so a later message also shows that the earlier checks
 * passed. Any attempt uses up the pending send held in inner, so it has to be planted again before
 * the next one. The last test stands apart and samples the ids given to reviews.
 */
#include "wallet/send_steps.hpp"

#include <gtest/gtest.h>

#include <set>

#include "networks/network.hpp"
#include "send/review.hpp"
#include "support/temp_wallet_env.hpp"

namespace tollvane::wallet {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// The checks confirm_send makes before anything reaches the network. The
// pending send points at a closed port, so a check that wrongly let it through
// would show up as a network error instead of the expected refusal.
class ConfirmTest : public testing_support::WalletEnvTest {
 protected:
  Inner inner;
  // Both the creation time and the clock handed to confirm_send start from this one reading, so
  // ages are exact and no test has to sleep.
  steady_clock::time_point t0 = steady_clock::now();
  testing_support::ScopedEnv rpc{"KEELBOX_RPC_ETHEREUM", "http://127.0.0.1:9"};

  void prepare(std::uint64_t id) {
    send::PendingSend p;
    p.id = id;
    p.created = t0;
    p.network = *networks::find_network("ethereum");
    p.transfer = evm::EvmTransfer{.chain_id = 1};
    inner.set_pending(std::move(p));
  }

  std::string confirm(std::uint64_t id, seconds age = seconds(0)) {
    auto r = confirm_send(inner, id, [&] { return t0 + age; });
    return r ? "sent" : r.error().message();
  }

  // Installs a session so that confirm_send gets past the kLocked refusal and reaches the check
  // behind it.
  void unlock(std::string wallet_id) {
    std::array<std::uint8_t, 64> seed{};
    inner.install_session(Session{std::move(wallet_id), LockedSecret<64>(seed),
                                  stick::StickFingerprint::of(Secret<32>{})});
  }
};

constexpr const char* kNothing = "Nothing to confirm";
constexpr const char* kOutOfDate = "This review is out of date. Prepare the transaction again.";
constexpr const char* kExpired = "Review expired (fees/nonce may have changed). Prepare it again.";
constexpr const char* kLocked = "Signing is locked. Plug in your USB and unlock.";
constexpr const char* kNoStick = "Paired USB is not connected.";

TEST_F(ConfirmTest, EveryAttemptTakesTheReviewAway) {
  EXPECT_EQ(confirm(1), kNothing);
  prepare(7);
  EXPECT_EQ(confirm(8), kOutOfDate);
  EXPECT_EQ(confirm(7), kNothing);  // the mismatch dropped it
  prepare(7);
  EXPECT_EQ(confirm(7), kLocked);
  EXPECT_EQ(confirm(7), kNothing);
}

TEST_F(ConfirmTest, TwoPreparesInARowKeepOnlyTheSecond) {
  prepare(1);
  prepare(2);
  // The second prepare replaced review 1, so id 1 is now a mismatch, and that mismatch drops
  // review 2 as well.
  EXPECT_EQ(confirm(1), kOutOfDate);
  EXPECT_EQ(confirm(2), kNothing);
}

TEST_F(ConfirmTest, AReviewLastsExactlyTwoMinutes) {
  for (auto [age, expected] : {std::pair{seconds(119), kLocked},
                               {seconds(120), kLocked},
                               {seconds(121), kExpired},
                               {seconds(3600), kExpired}}) {
    // No session is installed, so kLocked here means that the age was accepted: 120 seconds still
    // passes, 121 does not.
    prepare(3);
    EXPECT_EQ(confirm(3, age), expected) << age.count();
  }
}

TEST_F(ConfirmTest, SigningNeedsThePairedStickNow) {
  unlock("wallet-without-a-key-file");
  prepare(4);
  EXPECT_EQ(confirm(4), kNoStick);
  EXPECT_EQ(confirm(4), kNothing);
}

TEST(ReviewIdTest, FitsInADoubleAndVaries) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto id = send::draw_review_id();
    // A double holds every integer up to 2^53 - 1 = 9007199254740991 exactly, so an id within this
    // bound survives being carried as one.
    EXPECT_LE(id, (std::uint64_t{1} << 53) - 1);
    seen.insert(id);
  }
  // Leaves room for up to nine repeats in 1000 draws, while a constant or short-cycled id fails.
  EXPECT_GT(seen.size(), 990u);
}

}  // namespace
}  // namespace tollvane::wallet

#include "wallet/stick_watcher.hpp"

#include <gtest/gtest.h>

#include "support/cheap_wallet.hpp"
#include "support/temp_wallet_env.hpp"
#include "wallet/lifecycle.hpp"

namespace tollvane::wallet {
namespace {

namespace fs = std::filesystem;
using testing_support::make_cheap_wallet;
using testing_support::WalletEnvTest;

class StickWatcher : public WalletEnvTest {
 protected:
  Inner inner;
  int events = 0;
  EmitWalletState emit = [this] { ++events; };
  fs::path pulled = tmp.path() / "pulled";

  void pull() { fs::rename(stick, pulled); }
  void plug() { fs::rename(pulled, stick); }
  bool unlocked() { return get_status(inner).unlocked; }
  void unlock_now() { ASSERT_TRUE(unlock(inner, SecureString("pw"))); }
};

TEST_F(StickWatcher, RoundOutcomes) {
  // No readable vault: rounds are skipped whatever is plugged.
  EXPECT_FALSE(stick_watcher_round(inner, emit));
  make_cheap_wallet(stick, "pw");

  // absent -> present: one event.
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  // present -> present: nothing, session or not.
  EXPECT_FALSE(stick_watcher_round(inner, emit));
  unlock_now();
  inner.set_pending({});
  EXPECT_FALSE(stick_watcher_round(inner, emit));
  EXPECT_TRUE(unlocked());

  // present -> absent with a session: wiped, pending dropped, one event.
  pull();
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  EXPECT_FALSE(inner.take_session().has_value());
  EXPECT_FALSE(inner.take_pending().has_value());
  // absent -> absent without a session: quiet, but a pending send is still dropped.
  inner.set_pending({});
  EXPECT_FALSE(stick_watcher_round(inner, emit));
  EXPECT_FALSE(inner.take_pending().has_value());

  // absent -> absent with a session that raced in: wiped again, with an event.
  plug();
  unlock_now();
  pull();
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  EXPECT_FALSE(unlocked());

  // present -> absent without a session: one event.
  plug();
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  pull();
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  EXPECT_EQ(events, 5);
}

TEST_F(StickWatcher, AForeignKeyFileLocksTheSession) {
  make_cheap_wallet(stick, "pw");
  unlock_now();
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  // The only stick now holds the key of a different wallet.
  fs::remove_all(stick / ".keelbox");
  make_cheap_wallet(stick, "pw", testing_support::kAbandonPhrase, {0}, false);
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  EXPECT_FALSE(inner.take_session().has_value());
}

TEST_F(StickWatcher, AnUnreadableVaultKeepsTheSession) {
  make_cheap_wallet(stick, "pw");
  unlock_now();
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  fs::remove(home / "vault.json");
  pull();
  EXPECT_FALSE(stick_watcher_round(inner, emit));
  EXPECT_TRUE(inner.take_session().has_value());
}

TEST_F(StickWatcher, ADeliveryFailureIsIgnored) {
  make_cheap_wallet(stick, "pw");
  EmitWalletState throwing = [] { throw std::runtime_error("window gone"); };
  EXPECT_TRUE(stick_watcher_round(inner, throwing));
  pull();
  EXPECT_TRUE(stick_watcher_round(inner, throwing));
}

}  // namespace
}  // namespace tollvane::wallet

#include "wallet/stick_watcher.hpp"

#include <gtest/gtest.h>

#include "support/cheap_wallet.hpp"
#include "support/temp_wallet_env.hpp"
#include "wallet/lifecycle.hpp"
#include "wallet/send_steps.hpp"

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
  bool unlocked() { return get_status(inner).value().unlocked; }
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

// A key file that names the wallet but holds another secret, such as a stale
// copy, is not the stick the session was unlocked with: signing locks, and
// confirming refuses, as if no stick were there.
TEST_F(StickWatcher, AKeyFileWithAnotherSecretLocksTheSession) {
  const auto vault = make_cheap_wallet(stick, "pw");
  unlock_now();
  EXPECT_TRUE(stick_watcher_round(inner, emit));
  ASSERT_TRUE(stick::write_key_file(stick.string(), vault.wallet_id, keys::random_secret<32>()));
  send::PendingSend review;
  review.created = std::chrono::steady_clock::now();
  inner.set_pending(std::move(review));
  EXPECT_TRUE(get_status(inner).value().unlocked);
  EXPECT_FALSE(get_status(inner).value().usb_present);
  EXPECT_EQ(confirm_send(inner, 0).error().message(), "Paired USB is not connected.");

  EXPECT_TRUE(stick_watcher_round(inner, emit));
  EXPECT_FALSE(inner.take_session().has_value());
  // Without a session any key file of the wallet is a stick to try.
  EXPECT_TRUE(get_status(inner).value().usb_present);
  EXPECT_EQ(unlock(inner, SecureString("pw")).error().message(), "Wrong password");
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

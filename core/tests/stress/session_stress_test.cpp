// Every path that touches the shared state at once: the stick watcher, unlock,
// lock, add_account, rename_account, a signing-style session read and the
// pending send, while the stick comes and goes. Run under ThreadSanitizer in
// CI; in any build it must finish without deadlock and leave a whole vault.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "storage/vault_file.hpp"
#include "support/cheap_wallet.hpp"
#include "support/temp_wallet_env.hpp"
#include "wallet/lifecycle.hpp"
#include "wallet/stick_watcher.hpp"

namespace tollvane::wallet {
namespace {

namespace fs = std::filesystem;

class SessionStress : public testing_support::WalletEnvTest {};

TEST_F(SessionStress, SharedStateSurvivesEveryPathAtOnce) {
  testing_support::make_cheap_wallet(stick, "pw", testing_support::kAbandonPhrase, {0, 1});
  Inner inner;
  std::atomic<bool> stop = false;
  std::atomic<int> events = 0, unlocks = 0, additions = 0, reads = 0, failed_status = 0;
  const int rounds = 40;

  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the watcher, without its 1 s sleep
    while (!stop) stick_watcher_round(inner, [&] { ++events; });
  });
  threads.emplace_back([&] {  // the stick comes and goes
    const fs::path away = tmp.path() / "away";
    for (int i = 0; i < rounds; ++i) {
      std::error_code ec;
      fs::rename(stick, away, ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      fs::rename(away, stick, ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      // On a loaded machine every attempt may meet the stick away; go on until
      // one has met it, so the check below speaks of the locking, not the timing.
      for (int i = 0; i < rounds / 2 || (unlocks == 0 && i < 50 * rounds); ++i) {
        unlocks += unlock(inner, SecureString("pw")) ? 1 : 0;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      (void)lock(inner);
      cancel_send(inner);
      inner.set_pending({});
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      additions += add_account(inner, "") ? 1 : 0;
      (void)rename_account(inner, 1, "renamed " + std::to_string(i));
    }
  });
  threads.emplace_back([&] {  // what confirm_send does with the session: copy the seed out
    while (!stop) {
      inner.with_session([&](const std::optional<Session>& s) {
        if (s) {
          Secret<64> seed = s->seed.copy();
          reads += seed[0] != 0 || seed[63] != 0 ? 1 : 0;
        }
      });
      failed_status += get_status(inner) ? 0 : 1;
    }
  });

  for (std::size_t i = 1; i < threads.size(); ++i) {
    if (i != threads.size() - 1) threads[i].join();
  }
  stop = true;
  threads.front().join();
  threads.back().join();

  auto vault = storage::load_vault();
  ASSERT_TRUE(vault) << vault.error().message();
  // Indices stay unique and dense: two additions never took the same index.
  for (std::size_t i = 0; i < vault->accounts.size(); ++i) {
    EXPECT_EQ(vault->accounts[i].index, i);
  }
  EXPECT_EQ(vault->accounts.size(), 2u + static_cast<std::size_t>(additions.load()));
  EXPECT_GT(unlocks.load(), 0);
  // Reads racing the additions never take the wallet's own new accounts for a
  // changed vault.
  EXPECT_EQ(failed_status.load(), 0);
  EXPECT_FALSE(inner.unreported_session_end(false).has_value());
}

}  // namespace
}  // namespace tollvane::wallet

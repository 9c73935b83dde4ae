#include "wallet/vault_change.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "keys/bip39.hpp"
#include "storage/vault_file.hpp"
#include "storage/verified_addresses.hpp"
#include "support/cheap_wallet.hpp"
#include "support/plain_list_digest.hpp"
#include "support/temp_wallet_env.hpp"
#include "support/vectors.hpp"
#include "wallet/lifecycle.hpp"
#include "wallet/send_steps.hpp"
#include "wallet/stick_watcher.hpp"

namespace tollvane::wallet {
namespace {

using testing_support::kAbandonPhrase;
using testing_support::make_cheap_wallet;

std::string changed(std::uint32_t account) {
  return "vault.json changed while the wallet was unlocked (account " + std::to_string(account) +
         ")";
}

keys::AccountMeta account_of(std::string_view phrase, std::uint32_t index) {
  auto seed = keys::phrase_to_seed(phrase);
  EXPECT_TRUE(seed);
  auto account = keys::derive_account(seed->span(), index, "Account " + std::to_string(index + 1));
  EXPECT_TRUE(account);
  return *account;
}

// An unlocked wallet of two accounts, and the addresses of a stranger's phrase.
class VaultChange : public testing_support::WalletEnvTest {
 protected:
  Inner inner;
  int events = 0;
  EmitWalletState emit = [this] { ++events; };
  vault::VaultFile original;
  keys::AccountMeta foreign = account_of(testing_support::kZooWrongPhrase, 2);

  void SetUp() override {
    WalletEnvTest::SetUp();
    original = make_cheap_wallet(stick, "pw", kAbandonPhrase, {0, 1});
    unlock_afresh();
  }

  void unlock_afresh() {
    ASSERT_TRUE(storage::save_vault(original));
    auto s = unlock(inner, SecureString("pw"));
    ASSERT_TRUE(s) << s.error().message();
    ASSERT_TRUE(s->unlocked);
    inner.set_pending({});
    (void)stick_watcher_round(inner, emit);  // the stick's arrival
    events = 0;
  }

  // What someone who can write the data directory does: a new vault.json and
  // a digest of it such as "verified.json" used to hold.
  void rewrite(const vault::VaultFile& v) {
    ASSERT_TRUE(storage::save_vault(v));
    ASSERT_TRUE(
        testing_support::write_verified_record(v, 1, testing_support::plain_list_digest(v)));
  }

  WalletStatus status() { return get_status(inner).value(); }
};

TEST_F(VaultChange, AChangedAddressEndsTheSessionAndIsReportedOnce) {
  using Edit = std::function<void(vault::VaultFile&)>;
  const struct {
    const char* what;
    Edit edit;
    std::optional<std::uint32_t> first_changed;
    bool only_own_addresses = false;  // all the file lists were derived from the phrase
  } cases[] = {
      {"account 1's EVM address swapped", [&](auto& v) { v.accounts[1].evm = foreign.evm; }, 1},
      {"account 0's Solana address swapped", [&](auto& v) { v.accounts[0].sol = foreign.sol; }, 0},
      {"a stranger's account appended",
       [&](auto& v) {
         v.accounts.push_back(keys::AccountMeta{2, "Savings", foreign.evm, foreign.sol});
       },
       2},
      {"account 1 dropped", [](auto& v) { v.accounts.pop_back(); }, 1, true},
      {"both accounts renamed",
       [](auto& v) {
         v.accounts[0].name = "Daily";
         v.accounts[1].name = "";
       },
       std::nullopt, true},
      // As another program's add_account does with its own session.
      {"the phrase's own account 2 appended",
       [](auto& v) { v.accounts.push_back(account_of(kAbandonPhrase, 2)); }, std::nullopt, true},
  };
  for (const auto& c : cases) {
    unlock_afresh();
    auto v = original;
    c.edit(v);
    rewrite(v);

    auto first = get_status(inner);
    if (!c.first_changed) {
      ASSERT_TRUE(first) << c.what << ": " << first.error().message();
      EXPECT_TRUE(first->unlocked) << c.what;
      EXPECT_TRUE(first->addresses_verified) << c.what;
      EXPECT_TRUE(inner.take_pending().has_value()) << c.what;
      continue;
    }
    ASSERT_FALSE(first) << c.what;
    EXPECT_EQ(first.error().message(), changed(*c.first_changed)) << c.what;
    const WalletStatus after = status();
    EXPECT_FALSE(after.unlocked) << c.what;
    EXPECT_EQ(after.addresses_verified, c.only_own_addresses) << c.what;
    EXPECT_FALSE(inner.take_session().has_value()) << c.what;
    EXPECT_FALSE(inner.take_pending().has_value()) << c.what;
  }
}

TEST_F(VaultChange, RenamingAndAddingAccountsKeepTheSession) {
  ASSERT_TRUE(rename_account(inner, 1, "Savings"));
  auto added = add_account(inner, "");
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->accounts.size(), 3u);
  EXPECT_FALSE(stick_watcher_round(inner, emit));
  const WalletStatus s = status();
  EXPECT_TRUE(s.unlocked);
  EXPECT_TRUE(s.addresses_verified);

  // The added account is part of the session's list from then on.
  auto v = storage::load_vault().value();
  v.accounts[2].evm = foreign.evm;
  rewrite(v);
  EXPECT_EQ(get_status(inner).error().message(), changed(2));
}

// However the change is first met, the watcher's next round emits the event
// once, and get_status reports the reason once: a command that reads the
// accounts reports it too, without using it up.
TEST_F(VaultChange, TheEndIsAnnouncedAndReportedWhoeverMeetsItFirst) {
  const send::SendRequest request{
      .network = "no-such-network", .account = 1, .to = "x", .amount = "1", .token = {}};
  using Meet = std::function<void()>;
  const struct {
    const char* who;
    Meet meet;
  } first_to_meet[] = {
      {"the watcher", [&] { EXPECT_TRUE(stick_watcher_round(inner, emit)); }},
      {"get_status", [&] { EXPECT_EQ(get_status(inner).error().message(), changed(1)); }},
      {"prepare_send",
       [&] { EXPECT_EQ(prepare_send(inner, request).error().message(), changed(1)); }},
      {"add_account", [&] { EXPECT_EQ(add_account(inner, "x").error().message(), changed(1)); }},
  };
  for (const auto& c : first_to_meet) {
    unlock_afresh();
    auto v = original;
    v.accounts[1].evm = foreign.evm;
    rewrite(v);

    c.meet();
    EXPECT_FALSE(inner.with_session([](const auto& s) { return s.has_value(); })) << c.who;
    (void)stick_watcher_round(inner, emit);
    EXPECT_EQ(events, 1) << c.who;
    EXPECT_FALSE(stick_watcher_round(inner, emit)) << c.who;

    auto reported = get_status(inner);
    if (std::string_view(c.who) == "get_status") {
      ASSERT_TRUE(reported) << c.who;
    } else {
      ASSERT_FALSE(reported) << c.who;
      EXPECT_EQ(reported.error().message(), changed(1)) << c.who;
    }
    EXPECT_FALSE(status().unlocked) << c.who;
    EXPECT_EQ(storage::load_vault().value().accounts.size(), 2u) << c.who;
  }
}

// Only a list this process derived from the phrase counts as verified: the
// file on disk cannot vouch for one without the seed, so after a restart the
// wallet asks for an unlock again.
TEST_F(VaultChange, OnlyListsDerivedInThisRunReadAsVerified) {
  EXPECT_TRUE(status().addresses_verified);
  EXPECT_TRUE(lock(inner).addresses_verified);  // kept after lock

  auto seed = keys::phrase_to_seed(kAbandonPhrase);
  ASSERT_TRUE(seed);
  ASSERT_TRUE(storage::vouched_for(original, seed->span()));
  Inner restarted;
  EXPECT_FALSE(get_status(restarted).value().addresses_verified);

  // Locked, a changed list is no longer the one derived; put back, it is.
  auto v = original;
  v.accounts[0].sol = foreign.sol;
  rewrite(v);
  EXPECT_FALSE(status().addresses_verified);
  ASSERT_TRUE(storage::save_vault(original));
  EXPECT_TRUE(status().addresses_verified);
  auto renamed = rename_account(inner, 0, "Daily");
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->addresses_verified);

  // An unlock in the restarted process verifies the list there too.
  ASSERT_TRUE(unlock(restarted, SecureString("pw")));
  EXPECT_TRUE(get_status(restarted).value().addresses_verified);
}

}  // namespace
}  // namespace tollvane::wallet

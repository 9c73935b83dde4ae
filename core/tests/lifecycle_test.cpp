/*
 * Runs the wallet calls against real files: a vault in a temporary home and a key file in a folder
 * that stands in for the USB stick. Tests reach a state through create_wallet or
 * make_cheap_wallet, then check the returned status or exact error text, and often the bytes left
 * on disk. The session lives in one Inner per test while the vault is read from disk, so several
 * tests change vault.json between calls to see how the two are reconciled. Many cases also pin
 * which check answers first when several would fail.
 */
#include "wallet/lifecycle.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "storage/data_dir.hpp"
#include "support/cheap_wallet.hpp"
#include "support/files.hpp"
#include "support/temp_wallet_env.hpp"
#include "support/vectors.hpp"
#include "vault/record_text.hpp"

namespace tollvane::wallet {
namespace {

namespace fs = std::filesystem;
using testing_support::kAbandonEvm0;
using testing_support::kAbandonPhrase;
using testing_support::kAbandonSol0;
using testing_support::make_cheap_wallet;
using testing_support::ScopedEnv;
using testing_support::WalletEnvTest;

// A default-constructed status is the expected answer when no usable vault exists. Comparing the
// whole struct also catches a stray mount path or account list, not just has_vault.
const WalletStatus kNoWallet{};

SecureString secret(std::string_view text) {
  return SecureString(text);
}

using testing_support::slurp;

// The names are sorted because directory iteration has no defined order. If the folder is missing,
// the error code keeps the constructor from throwing and the loop sees no entries, so a stick
// without keys gives an empty list.
std::vector<std::string> key_files(const fs::path& mount) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(mount / ".keelbox", ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Lifecycle : public WalletEnvTest {
 protected:
  Inner inner;

  WalletStatus status() { return get_status(inner).value(); }

  // The ASSERT macros return only from this helper, not from the calling test. After a failed
  // unlock the test carries on, so later failures in the same test may just follow from this one.
  void unlock_ok(std::string_view password) {
    auto s = unlock(inner, secret(password));
    ASSERT_TRUE(s) << s.error().message();
    ASSERT_TRUE(s->unlocked);
  }
};

TEST_F(Lifecycle, UnreadableVaultsReadAsNoWallet) {
  EXPECT_EQ(status(), kNoWallet);
  fs::create_directories(home);
  const char* bodies[] = {"", "not json", "{\"version\": 1}", "[]"};
  for (const char* body : bodies) {
    ASSERT_TRUE(storage::write_atomic(storage::vault_path(), body));
    EXPECT_EQ(status(), kNoWallet) << body;
    EXPECT_EQ(slurp(storage::vault_path()), body);  // nothing changed on disk
  }
  fs::remove(storage::vault_path());
  // The file has to go first, since create_directories cannot make a folder where a regular file
  // stands. A folder at the vault path exists but cannot be read as a vault, and both status and
  // lock must cope with that.
  fs::create_directories(storage::vault_path());
  EXPECT_EQ(status(), kNoWallet);
  EXPECT_EQ(lock(inner), kNoWallet);
}

TEST_F(Lifecycle, CreateWritesAStickKeyAndALockedVault) {
  // The phrase carries leading and doubled spaces, capitals and a trailing newline. The known
  // addresses below come out only if it is normalised before derivation.
  auto s = create_wallet(inner,
                         secret("  Abandon abandon abandon abandon abandon abandon abandon "
                                "abandon abandon abandon abandon ABOUT\n"),
                         secret("correct horse"), stick.string(), false);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, (WalletStatus{.has_vault = true,
                              .unlocked = false,
                              .usb_present = true,
                              .usb_mount = stick.string(),
                              .accounts = {{0, "Account 1", kAbandonEvm0, kAbandonSol0}},
                              .addresses_verified = true}));

  auto v = storage::load_vault();
  ASSERT_TRUE(v);
  // The salt differs per wallet, so it is copied from the loaded vault to let one comparison cover
  // the other parameters. Its length is checked separately on the next line.
  EXPECT_EQ(v->kdf, (vault::KdfParams{"argon2id", 65536, 3, 1, v->kdf.salt}));
  EXPECT_EQ(v->kdf.salt.size(), 32u);
  EXPECT_EQ(v->nonce.size(), 48u);
  // Binary fields are stored as hex, two digits per byte, so the 48 nonce digits above are 24
  // bytes. The ciphertext is the phrase plus 16 bytes, hence 32 extra digits. Because the length
  // follows kAbandonPhrase and not the padded input, this also shows that the normalised phrase is
  // what gets encrypted.
  EXPECT_EQ(v->ciphertext.size(), kAbandonPhrase.size() * 2 + 32);
  EXPECT_EQ(key_files(stick), std::vector<std::string>{v->wallet_id + ".json"});
  unlock_ok("correct horse");
}

TEST_F(Lifecycle, CreateRefusesBeforeTouchingDiskOrStick) {
  struct Case {
    std::string phrase, password;
    bool recover;
    const char* error;
  };
  const std::string good(kAbandonPhrase);
  // The first three rows pass recover as true, so the existing wallet cannot be what stops them.
  // The last row has a valid phrase and password and is refused only because recover is false.
  const Case cases[] = {
      {good, "1234567", true, "password must be at least 8 characters"},
      {good, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true,
       "password must be at least 8 characters"},
      {"abandon abandon", "12345678", true,
       "invalid recovery phrase: mnemonic has an invalid word count: 2. Word count must be 12, "
       "15, 18, 21, or 24"},
      {good, "12345678", false,
       "a wallet already exists on this computer (use recover to replace it)"},
  };
  const auto existing = make_cheap_wallet(stick, "pw");
  const std::string before = slurp(storage::vault_path());
  for (const auto& c : cases) {
    auto s = create_wallet(inner, secret(c.phrase), secret(c.password), stick.string(), c.recover);
    ASSERT_FALSE(s) << c.error;
    EXPECT_EQ(s.error().message(), c.error);
  }
  // Compared once after the loop, so a write by any of the refused calls would show here. The
  // single key file is the one make_cheap_wallet put on the stick.
  EXPECT_EQ(slurp(storage::vault_path()), before);
  EXPECT_EQ(key_files(stick).size(), 1u);
}

// Eight characters is the shortest accepted length. The refusal test above holds the other side:
// seven two-byte characters are 14 bytes, which a byte count would let through.
TEST_F(Lifecycle, PasswordLengthCountsCharactersNotBytes) {
  // Eight two-byte characters, then eight four-byte ones (the second recovers).
  ASSERT_TRUE(
      create_wallet(inner, secret(kAbandonPhrase),
                    secret("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
                    stick.string(), false));
  const std::string emoji = "\xf0\x9f\x94\x91";
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += emoji;
  ASSERT_TRUE(create_wallet(inner, secret(kAbandonPhrase), secret(eight), stick.string(), true));
}

TEST_F(Lifecycle, RecoverReplacesTheVaultAndKeepsABackup) {
  const auto old_vault = make_cheap_wallet(stick, "old password");
  const std::string old_bytes = slurp(storage::vault_path());
  // A session must be open before the recovery, otherwise the check that the result is locked
  // would prove nothing.
  unlock_ok("old password");

  auto s =
      create_wallet(inner, secret(kAbandonPhrase), secret("new password"), stick.string(), true);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(s->has_vault);
  EXPECT_FALSE(s->unlocked);  // the open session ended

  auto fresh = storage::load_vault();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->wallet_id, old_vault.wallet_id);
  EXPECT_EQ(fresh->accounts[0].evm, old_vault.accounts[0].evm);  // same phrase, same addresses
  EXPECT_EQ(key_files(stick).size(), 2u);                        // the old key file stays

  // Only the prefix of the backup name is relied on. Comparing whole vectors requires exactly one
  // backup, byte for byte equal to the old vault.
  std::vector<std::string> backups;
  for (const auto& e : fs::directory_iterator(home)) {
    if (e.path().filename().string().starts_with("vault.replaced-"))
      backups.push_back(slurp(e.path()));
  }
  EXPECT_EQ(backups, std::vector<std::string>{old_bytes});
}

TEST_F(Lifecycle, AKeyFileFailureLeavesNoVault) {
  // The stick folder is never created, so writing the key file fails. A vault left behind at that
  // point would have no key file to unlock it and would block the next plain create.
  auto s = create_wallet(inner, secret(kAbandonPhrase), secret("12345678"),
                         (tmp.path() / "no-such-stick").string(), false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "USB path " + (tmp.path() / "no-such-stick").string() + " is not a mounted folder");
  EXPECT_FALSE(storage::vault_exists());
}

TEST_F(Lifecycle, UnlockNeedsTheRightStickAndPassword) {
  make_cheap_wallet(stick, "right password");
  unlock_ok("right password");

  auto wrong = unlock(inner, secret("wrong password"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "Wrong password");
  EXPECT_TRUE(status().unlocked);  // a failed unlock keeps the session

  // Another wallet's stick does not count as the paired one.
  const fs::path other_stick = tmp.path() / "other";
  fs::create_directories(other_stick);
  // The last argument, false, leaves vault.json alone, so the vault still belongs to the first
  // stick. Both wallets use the same phrase, which shows that a stick is matched by wallet and not
  // by recovery phrase.
  make_cheap_wallet(other_stick, "x", kAbandonPhrase, {0}, false);
  const ScopedEnv other("KEELBOX_TEST_MOUNT", other_stick.string());
  auto no_stick = unlock(inner, secret("right password"));
  ASSERT_FALSE(no_stick);
  EXPECT_EQ(no_stick.error().message(),
            "Paired USB not found. Plug in the USB you paired with this wallet.");
}

// Unlock refuses a vault whose costs or addresses fail a check, with the
// message of the first check that fails: Argon2id's own cost limits and the
// first account's EVM address come before the tighter bounds and the other
// addresses. Nothing is unlocked; an empty account list has nothing to check.
TEST_F(Lifecycle, UnlockNamesTheFirstCheckAVaultFails) {
  // Three accounts give the edits below valid addresses to swap in. Each altered address is well
  // formed and merely in the wrong place, so only a comparison with the derived address can catch
  // it.
  const auto original = make_cheap_wallet(stick, "pw", kAbandonPhrase, {0, 1, 2});
  const std::string integrity = "vault integrity check failed (addresses don't match)";
  const auto changed = [](int account) {
    return "vault.json does not match the recovery phrase (account " + std::to_string(account) +
           "): the file was changed";
  };
  const std::string out_of_range = "corrupt vault: Argon2id parameters out of range";
  // Captures by value because the returned edit runs after this call has ended. Argon2 needs 8 KiB
  // per lane, so 8 KiB with 2 lanes is too little, while 2^27 KiB over 2^24 lanes is exactly 8 KiB
  // each and leaves the lane limit to answer.
  const auto costs = [](std::uint32_t m_kib, std::uint32_t t, std::uint32_t p) {
    return [=](vault::VaultFile& v) {
      v.kdf.m_kib = m_kib;
      v.kdf.t = t;
      v.kdf.p = p;
    };
  };
  using Edit = std::function<void(vault::VaultFile&)>;
  // Rows that break two rules pin the order of checks: with both addresses of account 0 swapped,
  // the EVM message wins, and 4 KiB with 11 passes reports the memory. The accepted memory range
  // is 8192 to 1048576 KiB, so 8191 and 1048577 sit one step outside it.
  const struct {
    const char* what;
    Edit edit;
    std::string error;
  } cases[] = {
      {"account 0's EVM address", [](auto& v) { v.accounts[0].evm = v.accounts[1].evm; },
       integrity},
      {"account 0's EVM and Solana addresses",
       [](auto& v) {
         v.accounts[0].evm = v.accounts[1].evm;
         v.accounts[0].sol = v.accounts[1].sol;
       },
       integrity},
      {"account 0's Solana address", [](auto& v) { v.accounts[0].sol = v.accounts[1].sol; },
       changed(0)},
      {"account 1's EVM address", [](auto& v) { v.accounts[1].evm = v.accounts[2].evm; },
       changed(1)},
      {"account 2's Solana address", [](auto& v) { v.accounts[2].sol = v.accounts[0].sol; },
       changed(2)},
      {"4 KiB of memory", costs(4, 1, 1), "kdf params: memory cost is too small"},
      {"less than 8 KiB of memory per lane", costs(8, 1, 2),
       "kdf params: memory cost is too small"},
      {"no passes", costs(8192, 0, 1), "kdf params: time cost is too small"},
      {"no lanes", costs(8192, 1, 0), "kdf params: not enough threads"},
      {"2^24 lanes", costs(std::uint32_t{1} << 27, 1, std::uint32_t{1} << 24),
       "kdf params: too many threads"},
      {"4 KiB of memory and 11 passes", costs(4, 11, 1), "kdf params: memory cost is too small"},
      {"Argon2id's minimum memory, below ours", costs(8, 1, 1), out_of_range},
      {"just under 8 MiB", costs(8191, 1, 1), out_of_range},
      {"just over 1 GiB", costs(1048577, 1, 1), out_of_range},
      {"4 GiB", costs(4194304, 1, 1), out_of_range},
      {"11 passes", costs(8192, 11, 1), out_of_range},
      {"5 lanes", costs(8192, 1, 5), out_of_range},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh copy, so changes do not pile up and every error belongs to its own
    // row.
    auto v = original;
    c.edit(v);
    ASSERT_TRUE(storage::save_vault(v));
    auto s = unlock(inner, secret("pw"));
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error().message(), c.error) << c.what;
    EXPECT_FALSE(status().unlocked) << c.what;
  }

  // The untouched vault unlocks with the same password and stick, so the refusals above came from
  // the edits alone.
  ASSERT_TRUE(storage::save_vault(original));
  unlock_ok("pw");
  auto empty = original;
  empty.accounts.clear();
  ASSERT_TRUE(storage::save_vault(empty));
  // A session is already open here, so the returned success, more than the unlocked flag, shows
  // that the empty list was accepted.
  unlock_ok("pw");
}

TEST_F(Lifecycle, UnlockReportsAMalformedNonce) {
  auto v = make_cheap_wallet(stick, "pw");
  // Keeps 40 of the 48 hex digits, which decode to the 20 bytes named in the message.
  v.nonce = v.nonce.substr(0, 40);
  ASSERT_TRUE(storage::save_vault(v));
  auto s = unlock(inner, secret("pw"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "corrupt vault: nonce must be 24 bytes, found 20");
}

TEST_F(Lifecycle, ASessionOfAnotherWalletReadsAsLocked) {
  make_cheap_wallet(stick, "pw");
  unlock_ok("pw");
  make_cheap_wallet(stick, "pw");  // replaces vault.json behind the session's back
  const auto s = status();
  EXPECT_FALSE(s.unlocked);
  EXPECT_TRUE(s.usb_present);
  // The old session is still held, even though status reports locked. That is why the error speaks
  // of a different wallet and not of unlocking first.
  auto added = add_account(inner, "x");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "session belongs to a different wallet");
}

TEST_F(Lifecycle, AddAccountPicksTheNextIndexAndADefaultName) {
  EXPECT_EQ(add_account(inner, "x").error().message(), "Unlock the wallet first");  // no vault

  make_cheap_wallet(stick, "pw", kAbandonPhrase, {0, 1});
  EXPECT_EQ(add_account(inner, "x").error().message(), "Unlock the wallet first");
  unlock_ok("pw");
  // A name of only whitespace counts as no name. The new account gets index 2, and its default
  // name is one higher, "Account 3".
  auto s = add_account(inner, " \t ");
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_EQ(s->accounts.size(), 3u);
  EXPECT_EQ(s->accounts[2].index, 2u);
  EXPECT_EQ(s->accounts[2].name, "Account 3");
  s = add_account(inner, "  Savings\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accounts[3].name, "Savings");

  // Starting from index 5 alone, the next index is 6 and not the account count of 1. Replacing the
  // vault also orphans the earlier session, so the wallet must be unlocked again.
  make_cheap_wallet(stick, "pw", kAbandonPhrase, {5});
  unlock_ok("pw");
  s = add_account(inner, "");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accounts.back().index, 6u);
  EXPECT_EQ(s->accounts.back().name, "Account 7");
  EXPECT_NE(s->accounts.back().evm, s->accounts.front().evm);
}

TEST_F(Lifecycle, RenameWorksWhileLocked) {
  make_cheap_wallet(stick, "pw", kAbandonPhrase, {0, 1});
  auto s = rename_account(inner, 1, "  Daily \"spend\"  ");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_FALSE(s->unlocked);
  EXPECT_EQ(s->accounts[1].name, "Daily \"spend\"");
  // A blank name is stored as empty here, whereas add_account would fill in a default.
  s = rename_account(inner, 0, "   ");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accounts[0].name, "");
  EXPECT_EQ(rename_account(inner, 7, "x").error().message(), "no such account");
}

TEST_F(Lifecycle, ImportNeedsNoVaultAndThePairedStick) {
  // The vault comes from "another computer"; its key file is on a stick that
  // is not plugged in yet.
  const fs::path travel_stick = tmp.path() / "travel";
  fs::create_directories(travel_stick);
  // Passing false writes the key file to the travel stick but no vault at home, which the import
  // needs.
  const auto v = make_cheap_wallet(travel_stick, "pw", kAbandonPhrase, {0}, false);
  const std::string text = vault::serialize_vault(v);

  auto absent = import_vault(inner, text);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(),
            "No plugged-in stick holds the key for this wallet. Plug in the stick you paired with "
            "it.");
  EXPECT_FALSE(storage::vault_exists());
  EXPECT_EQ(import_vault(inner, "{").error().message(), "That file isn't a Tollvane wallet file.");

  const ScopedEnv plugged("KEELBOX_TEST_MOUNT", travel_stick.string());
  auto s = import_vault(inner, "\n  " + text + "\n");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(s->usb_present);
  EXPECT_FALSE(s->unlocked);
  EXPECT_EQ(slurp(storage::vault_path()), text);  // the parsed record, re-serialised
  unlock_ok("pw");

  // The text would not parse either, so this message shows that the existing wallet is checked
  // before the input is read.
  EXPECT_EQ(import_vault(inner, "not even json").error().message(),
            "a wallet already exists on this computer");
}

TEST_F(Lifecycle, LockEndsTheSessionAndThePendingSend) {
  make_cheap_wallet(stick, "pw");
  unlock_ok("pw");
  // Something must be pending before the lock, or finding nothing afterwards would prove nothing.
  inner.set_pending({});
  const auto s = lock(inner);
  EXPECT_FALSE(s.unlocked);
  EXPECT_FALSE(inner.take_pending().has_value());
  // Taking the session directly shows that lock dropped it, which the status flag alone would not,
  // since a held session can also read as locked.
  EXPECT_FALSE(inner.take_session().has_value());
}

}  // namespace
}  // namespace tollvane::wallet

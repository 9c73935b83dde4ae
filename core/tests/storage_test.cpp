/*
 * Exercises the storage layer on real files: where the data directory resolves to, how a write
 * replaces its target, and what loading and backing up report when the vault is absent or
 * unusable. The first test sets the environment itself; the others use the wallet fixture, whose
 * home folder does not exist until something creates it. Many tests list the whole folder after a
 * write, since a leftover temporary would not show in the return value. Errors are compared by
 * their text, which carries the operating system's message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "storage/data_dir.hpp"
#include "storage/vault_file.hpp"
#include "support/file_size_limit.hpp"
#include "support/files.hpp"
#include "support/temp_wallet_env.hpp"

namespace tollvane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::FileSizeLimit;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WalletEnvTest;

using testing_support::slurp;

TEST(DataDir, ResolvesFromTheEnvironment) {
  struct Case {
    // nullopt unsets the variable, which differs from setting it to an empty string: an empty
    // KEELBOX_HOME is still used.
    std::optional<std::string> keelbox_home, xdg, home;
    std::string expected_vault;
  };
  // KEELBOX_HOME wins and is taken as it stands. Without a usable one, an absolute XDG_DATA_HOME
  // is used and then HOME, both with a keelbox folder added. A relative XDG_DATA_HOME is passed
  // over.
  const Case cases[] = {
      {"/srv/wallet", "/x", "/h", "/srv/wallet/vault.json"},
      {"", "/x", "/h", "vault.json"},  // empty: relative to the working directory
      {std::nullopt, "/x/data", "/h", "/x/data/keelbox/vault.json"},
      {std::nullopt, "relative/ignored", "/h", "/h/.local/share/keelbox/vault.json"},
      {std::nullopt, std::nullopt, "/h", "/h/.local/share/keelbox/vault.json"},
      {"\xff\xfe", std::nullopt, "/h", "/h/.local/share/keelbox/vault.json"},  // not Unicode
  };
  for (const auto& c : cases) {
    // The guards need names so that they last until vault_path has run; they end with each round,
    // before the next case is set.
    ScopedEnv a("KEELBOX_HOME", c.keelbox_home);
    ScopedEnv b("XDG_DATA_HOME", c.xdg);
    ScopedEnv d("HOME", c.home);
    EXPECT_EQ(vault_path().string(), c.expected_vault);
  }
  ScopedEnv a("KEELBOX_HOME", "/srv/wallet");
  EXPECT_EQ(settings_path().string(), "/srv/wallet/settings.json");
}

TEST_F(WalletEnvTest, FirstWriteCreatesTheMissingDataDirectory) {
  const ScopedEnv nested("KEELBOX_HOME", (home / "a" / "b").string());
  // Not even the fixture's home exists, so the write has to create several levels of folders.
  ASSERT_FALSE(fs::exists(home));
  ASSERT_TRUE(write_atomic(vault_path(), "{}"));
  EXPECT_EQ(slurp(home / "a" / "b" / "vault.json"), "{}");
  // The variable names the data directory itself, so no keelbox folder may be added below it.
  EXPECT_FALSE(fs::exists(home / "a" / "b" / "keelbox"));
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted to be comparable.
  std::ranges::sort(names);
  return names;
}

TEST_F(WalletEnvTest, RewritingLeavesOneFileAndNoTemporary) {
  ASSERT_TRUE(write_atomic(settings_path(), "first"));
  ASSERT_TRUE(write_atomic(settings_path(), "second"));
  EXPECT_EQ(slurp(settings_path()), "second");
  EXPECT_EQ(files_in(home), std::vector<std::string>{"settings.json"});
}

// Temporary files a killed writer left are cleared by the next write of the
// same file, which holds the lock and so knows nobody is still writing them.
TEST_F(WalletEnvTest, AWriteClearsTemporariesAKilledWriterLeft) {
  fs::create_directories(home);
  // One leftover for each of two files. Writing the vault may remove only its own, because a
  // settings writer could still be using the other.
  for (const char* name : {"vault.0123456789abcdef.tmp", "settings.0123456789abcdef.tmp"}) {
    std::ofstream(home / name) << "half";
  }
  ASSERT_TRUE(write_atomic(vault_path(), "{}"));
  EXPECT_EQ(files_in(home),
            (std::vector<std::string>{"settings.0123456789abcdef.tmp", "vault.json"}));
}

TEST_F(WalletEnvTest, WriteFailuresCarryTheOsMessageAndKeepTheTarget) {
  fs::create_directories(vault_path());  // the target is taken by a folder
  auto r = write_atomic(vault_path(), "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(vault_path()));
  // The listing shows that the temporary is gone after the failed replacement, not just that the
  // folder survived.
  EXPECT_EQ(files_in(home), std::vector<std::string>{"vault.json"});

  ASSERT_TRUE(write_atomic(settings_path(), "a file"));
  // The data directory now lies below a regular file, so it cannot be created and the write fails
  // before it has anywhere to put a temporary.
  const ScopedEnv blocked("KEELBOX_HOME", (home / "settings.json" / "sub").string());
  auto parent = write_atomic(vault_path(), "x");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().message(), "Not a directory");
}

TEST_F(WalletEnvTest, AWriteThatRunsOutOfRoomLeavesNoPartialFile) {
  // Each write fails part-way (EFBIG here, ENOSPC on a full disk): the old bytes
  // stay and no temporary file or partial backup takes up room.
  const std::string old_vault(2000, 'o');
  ASSERT_TRUE(write_atomic(vault_path(), old_vault));
  {
    // The limit starts after the 2000-byte vault is written and ends with this block. The new
    // contents of 3000 bytes and the 2000-byte backup are both above it, so all three calls fail.
    const FileSizeLimit limit(1000);
    auto vault = write_atomic(vault_path(), std::string(3000, 'n'));
    ASSERT_FALSE(vault);
    EXPECT_EQ(vault.error().message(), "File too large");
    auto settings = write_atomic(settings_path(), std::string(3000, 's'));
    ASSERT_FALSE(settings);
    auto backup = backup_vault();
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().message(), "backing up previous vault: File too large");
  }
  EXPECT_EQ(slurp(vault_path()), old_vault);
  // No settings.json either: that file never existed, and a failed first write must not leave one.
  EXPECT_EQ(files_in(home), std::vector<std::string>{"vault.json"});
}

TEST_F(WalletEnvTest, ConcurrentWritesOfOneFileNeverTearIt) {
  // Each writer writes 256 KiB of one letter; a reader must only ever see one
  // letter throughout, and the last write must be whole.
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  // Written before the reader starts, since a missing file would read as the wrong size and count
  // as torn.
  ASSERT_TRUE(write_atomic(vault_path(), std::string(1 << 18, 'a')));
  std::thread reader([&] {
    while (!stop) {
      const std::string text = slurp(vault_path());
      // The size is compared first, so text[0] is looked at only in a text of full length. After
      // that, one character that differs from the first means two writes were mixed.
      if (text.size() != (1u << 18) || text.find_first_not_of(text[0]) != std::string::npos) ++torn;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failures = 0;
  for (char letter : {'b', 'c', 'd'}) {
    writers.emplace_back([&, letter] {
      const std::string content(1 << 18, letter);
      // Three writers with 30 writes each compete for the same target. Failures are counted here
      // and checked after the threads have ended.
      for (int i = 0; i < 30; ++i) failures += write_atomic(vault_path(), content) ? 0 : 1;
    });
  }
  // The writers finish before the reader is told to stop, so reading goes on during all the
  // writes. The counters are compared once no thread can change them.
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_FALSE(fs::exists(home / "vault.tmp"));
}

TEST_F(WalletEnvTest, VaultExistsForAnyEntry) {
  EXPECT_FALSE(vault_exists());
  fs::create_directories(home);
  // An empty file counts as a vault, and so does a folder below. Whatever holds the name is
  // reported, readable or not.
  std::ofstream(vault_path()).close();
  EXPECT_TRUE(vault_exists());
  fs::remove(vault_path());
  fs::create_directories(vault_path());
  EXPECT_TRUE(vault_exists());
}

TEST_F(WalletEnvTest, LoadingNamesThePathAndTheCause) {
  auto missing = load_vault();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "no wallet found at " + vault_path().string() + ": No such file or directory");
  fs::create_directories(vault_path());
  // The cause changes with what is at the path, while the text before it stays the same.
  EXPECT_EQ(load_vault().error().message(),
            "no wallet found at " + vault_path().string() + ": Is a directory");
  fs::remove(vault_path());
  // This is valid JSON without the required fields, so the error must come from reading the
  // vault's structure. It has to name the missing field and the line.
  ASSERT_TRUE(write_atomic(vault_path(), "{\"version\": 1}"));
  auto partial = load_vault();
  ASSERT_FALSE(partial);
  EXPECT_NE(partial.error().message().find("wallet_id"), std::string::npos);
  EXPECT_NE(partial.error().message().find("line 1"), std::string::npos);
}

TEST_F(WalletEnvTest, BackupCopiesTheVaultBytes) {
  auto no_vault = backup_vault();
  ASSERT_FALSE(no_vault);
  // Only the outer context is compared, which leaves the underlying cause open.
  EXPECT_EQ(no_vault.error().outermost(), "backing up previous vault");

  ASSERT_TRUE(write_atomic(vault_path(), "old vault bytes"));
  ASSERT_TRUE(backup_vault());
  int backups = 0;
  for (const auto& entry : fs::directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    // The middle of a backup's name is not fixed here, so the folder is searched by prefix. The
    // prefix does not match vault.json, so the original is not counted.
    if (name.starts_with("vault.replaced-")) {
      ++backups;
      EXPECT_TRUE(name.ends_with(".json"));
      EXPECT_EQ(slurp(entry.path()), "old vault bytes");
    }
  }
  EXPECT_EQ(backups, 1);
}

}  // namespace
}  // namespace tollvane::storage

/*
 * Tests the file layer under the wallet's own files: who closes a descriptor, how a long write
 * ends, and how a file is replaced through a temporary name, flushes and a rename.
 * ScopedReplaceFault makes one chosen step fail while it is in scope and counts how often that
 * step was reached. The same faults are then sent through the storage, settings and key file
 * writers, to check the reported error together with what is left on disk.
 */
#include "platform/posix_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "portfolio/settings.hpp"
#include "stick/key_file_store.hpp"
#include "storage/data_dir.hpp"
#include "storage/vault_file.hpp"
#include "support/file_size_limit.hpp"
#include "support/files.hpp"
#include "support/replace_fault.hpp"
#include "support/temp_wallet_env.hpp"
#include "vault_test_data.hpp"

namespace tollvane::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::FileSizeLimit;
using testing_support::ScopedEnv;
using testing_support::ScopedReplaceFault;
using testing_support::TempDir;
using testing_support::WalletEnvTest;

using testing_support::slurp;

// Replaces any earlier content. The unnamed stream closes before the function returns, so later
// reads see the full text.
void put(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sorted because a folder is listed in no fixed order. Comparing the full list is what reveals a
// leftover temporary file.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Asks the system about the number itself, not the owner object. A closed number can be handed out
// again, so ask before anything else is opened.
bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, OwnsItsDescriptorUntilClosedOrDropped) {
  const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    // Ownership of first goes from a to b to c, so leaving the scope must close it once, through
    // c.
    FileDescriptor a(first);
    FileDescriptor b(std::move(a));
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(b.get(), first);
    FileDescriptor c(second);
    c = std::move(b);  // drops what c held
    EXPECT_FALSE(is_open(second));
    EXPECT_TRUE(is_open(first));
  }
  EXPECT_FALSE(is_open(first));

  FileDescriptor d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int raw = d.get();
  EXPECT_EQ(d.close(), 0);
  EXPECT_FALSE(d.ok());
  EXPECT_FALSE(is_open(raw));
  // A second close reports an error and does not touch the old number, which may belong to another
  // file by then.
  EXPECT_EQ(d.close(), EBADF);
}

TEST(WriteAll, GoesOnAfterAShortWriteAndNeverWaitsOnAFullPipe) {
  TempDir tmp;
  {
    // The first write stops at the limit and returns short; only the next one
    // reports the error.
    const FileDescriptor file(
        ::open((tmp.path() / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.ok());
    const FileSizeLimit limit(1000);
    EXPECT_EQ(write_all(file.get(), std::string(3000, 'x')), EFBIG);
  }
  // What was written before the error stays; write_all does not undo it.
  EXPECT_EQ(fs::file_size(tmp.path() / "f"), 1000u);

  // A non-blocking pipe nobody reads: the error, not a hang (the headless
  // front end's replies rely on this).
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const FileDescriptor read_end(ends[0]);
  const FileDescriptor write_end(ends[1]);
  // 1 MiB is more than a pipe holds by default. The read end must stay open here, or the write
  // would fail with EPIPE instead.
  EXPECT_EQ(write_all(write_end.get(), std::string(1 << 20, 'x')), EAGAIN);
}

// A folder holding "target" with old content, open as replace_file wants it.
class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_path);
    put(target, "old");
    // replace_file gets this open folder and bare names, so the files are found relative to the
    // descriptor.
    folder = FileDescriptor(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.ok());
  }

  std::expected<void, ReplaceFailure> replace(std::string_view content) {
    return replace_file(folder.get(), "target", "target.tmp", content);
  }

  TempDir tmp;
  // Built from tmp, and target is built from this, so the three must keep their order.
  fs::path folder_path = tmp.path() / "data";
  fs::path target = folder_path / "target";
  FileDescriptor folder;
};

TEST_F(ReplaceFile, ReplacesTheWholeFileWithAPrivateOne) {
  std::string content(1 << 20, '\0');  // several writes' worth
  // A period of 251 does not line up with blocks of a power of two, so a block that was lost,
  // repeated or swapped would change the content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  // The old file is open to everyone. The result must be readable and writable by the owner alone,
  // so the mode is not carried over from the file being replaced.
  fs::permissions(target, fs::perms::all);
  ASSERT_TRUE(replace(content));
  EXPECT_EQ(slurp(target), content);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(folder_path), std::vector<std::string>{"target"});
}

TEST_F(ReplaceFile, AFailedStepIsNamedKeepsTheOldContentAndLeavesNoTemporary) {
  // Through storage the same failures read as the system's message alone.
  const ScopedEnv home("KEELBOX_HOME", folder_path.string());
  // Steps up to and including the rename. The folder flush has its own test, because by then the
  // new content is already in place.
  const struct {
    ReplaceStep step;
    int error_number;
    const char* message;
  } cases[] = {
      {ReplaceStep::open_temporary, EACCES, "Permission denied"},
      {ReplaceStep::write, ENOSPC, "No space left on device"},
      {ReplaceStep::sync_file, EIO, "Input/output error"},
      {ReplaceStep::close_file, EDQUOT, "Disk quota exceeded"},
      {ReplaceStep::rename, EXDEV, "Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    put(target, "old");
    put(storage::vault_path(), "old vault");
    const ScopedReplaceFault fault(c.step, c.error_number);
    const auto direct = replace("new");
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().step, c.step);
    EXPECT_EQ(direct.error().error_number, c.error_number);
    const auto stored = storage::write_atomic(storage::vault_path(), "new vault");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), c.message);
    // Once through replace and once through write_atomic. A lower count would mean that one of
    // them never got to the failing step.
    EXPECT_EQ(fault.reached(), 2);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(slurp(storage::vault_path()), "old vault");
    EXPECT_EQ(names_in(folder_path), (std::vector<std::string>{"target", "vault.json"}));
  }
}

TEST_F(ReplaceFile, TheFolderFlushComesAfterTheRenameAndOnlyARefusalPasses) {
  // EINVAL, EROFS and ENOTSUP say that the file system will not flush a folder, which is accepted.
  // The first four are real failures and must be reported. The last row has no error.
  const struct {
    int error_number;
    bool passes;
  } cases[] = {
      {EIO, false},   {ENOSPC, false}, {EDQUOT, false}, {EBADF, false},
      {EINVAL, true}, {EROFS, true},   {ENOTSUP, true}, {0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(os_message(c.error_number));
    put(target, "old");
    const ScopedReplaceFault fault(ReplaceStep::sync_folder, c.error_number);
    const auto result = replace("new");
    // Shows that the flush was tried, so a pass is a decision about the error and not a skipped
    // step.
    EXPECT_EQ(fault.reached(), 1);
    EXPECT_EQ(result.has_value(), c.passes);
    if (!result) {
      EXPECT_EQ(result.error().step, ReplaceStep::sync_folder);
      EXPECT_EQ(result.error().error_number, c.error_number);
    }
    // Renamed already: the new content is in place either way.
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(names_in(folder_path), std::vector<std::string>{"target"});
  }
}

// The temporary file is made, never reused: a name already taken, even by a
// link to a file elsewhere, fails the write and is left as it is.
TEST_F(ReplaceFile, ATakenTemporaryNameIsNeitherFollowedNorReused) {
  const fs::path elsewhere = tmp.path() / "elsewhere";
  put(elsewhere, "keep");
  fs::create_symlink(elsewhere, folder_path / "target.tmp");
  const auto result = replace("new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, ReplaceStep::open_temporary);
  // The error an exclusive create gives for any existing name, a symbolic link included.
  EXPECT_EQ(result.error().error_number, EEXIST);
  EXPECT_EQ(slurp(elsewhere), "keep");
  EXPECT_EQ(slurp(target), "old");
  // symlink_status does not follow links, so a link renamed over the target would be noticed.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
}

// vault.json, settings.json and the stick's key file each flush their folder
// after the rename: a failed flush is the command's error, a refused one passes.
TEST_F(WalletEnvTest, EveryWalletFileFlushesItsFolder) {
  constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
  Secret<32> secret;
  secret[0] = 1;
  // The writes are stored as functions so that they run later, under a fault. In the last row
  // stick is a path where it stands alone and a namespace before "::", where the lookup skips
  // variables.
  const struct {
    const char* file;
    std::function<Result<void>()> write;
    fs::path written;
  } cases[] = {
      {"vault.json", [] { return storage::save_vault(vault::testing::sample_vault(1)); },
       storage::vault_path()},
      {"settings.json", [] { return portfolio::save_settings(portfolio::Settings{}); },
       storage::settings_path()},
      {"key file", [&] { return stick::write_key_file(stick.native(), kId, secret); },
       stick::key_file_path(stick, kId)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Removed first, so that finding it after the failed write proves that this write put it
    // there.
    fs::remove(c.written);
    {
      const ScopedReplaceFault fault(ReplaceStep::sync_folder, EIO);
      const auto failed = c.write();
      EXPECT_EQ(fault.reached(), 1);
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error().message(), "Input/output error");
      EXPECT_TRUE(fs::exists(c.written));
    }
    // Made after the inner scope has ended, so the first fault is gone. This write also replaces
    // an existing file, where the first one created it.
    const ScopedReplaceFault refused(ReplaceStep::sync_folder, EINVAL);
    EXPECT_TRUE(c.write());
    EXPECT_EQ(refused.reached(), 1);
  }
}

}  // namespace
}  // namespace tollvane::platform

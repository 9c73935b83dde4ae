/*
 * Exercises the storing of a wallet's secret as a JSON key file on a mounted folder, the strict
 * reading of that file, and the search for the stick that holds it. Temporary folders play the
 * mounted sticks: write_key_file puts the record where key_file_path says, read_stick_secret hands
 * the secret back if the record is sound, and find_paired_stick does the same across the listed
 * mounts. Failed writes are judged by their message, failed reads simply by the absence of a
 * secret. Environment values, the file size limit and injected faults are held by scoped objects,
 * which must be alive while the call under test runs.
 */
#include "stick/key_file_store.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "platform/posix_file.hpp"
#include "stick_fixture.hpp"
#include "support/file_size_limit.hpp"
#include "support/replace_fault.hpp"

namespace tollvane::stick {
namespace {

namespace fs = std::filesystem;
using testing::FakeSystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Wallet ids double as file names in the key folder. The second id checks that another wallet's
// file is left alone and does not count for the first.
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kOtherId = "fedcba9876543210fedcba9876543210";
constexpr const char* kUsbBus = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6";

// Fills the secret with consecutive bytes, so 0xa0 gives a0, a1 and so on up to bf. Secrets with
// different first bytes differ in every position.
Secret<32> secret_of(std::uint8_t first) {
  Secret<32> s;
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(first + i);
  return s;
}

std::string hex_of(const Secret<32>& s) {
  return std::string(to_hex_secure(s.span()).view());
}

// The version goes in without quotes, so a caller can pass 1.5 or a quoted "1" to get a wrong
// type. Text in extra follows the secret and has to bring its own leading comma. The layout, with
// no newline at the end, must match the written file byte for byte.
std::string key_text(std::string_view id, std::string_view secret_hex,
                     std::string_view version = "1", std::string_view extra = "") {
  return "{\n  \"version\": " + std::string(version) + ",\n  \"wallet_id\": \"" + std::string(id) +
         "\",\n  \"secret\": \"" + std::string(secret_hex) + "\"" + std::string(extra) + "\n}";
}

TEST(StickKeyFile, WritesTheExactRecordAndReadsItBack) {
  TempDir stick;
  const Secret<32> secret = secret_of(0xa0);
  ASSERT_TRUE(write_key_file(stick.path().native(), kId, secret));

  const fs::path path = key_file_path(stick.path(), kId);
  EXPECT_EQ(path, stick.path() / ".keelbox" / (std::string(kId) + ".json"));
  const std::string text = read_file(path);
  // The opening brace line takes 2 bytes, version 16, wallet_id 51 with its 32 digits, secret 78
  // with its 64 digits, and the closing newline and brace 2, which makes 149.
  EXPECT_EQ(text.size(), 149u);
  EXPECT_EQ(text, key_text(kId, hex_of(secret)));
  // Exactly 0600: the secret is in plain hex, so neither group nor others may read the file.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const auto back = read_stick_secret(stick.path(), kId);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == secret);
}

TEST(StickKeyFile, RewriteReplacesALongerOldFileAndLeavesOthersAlone) {
  TempDir stick;
  const std::string other = key_text(kOtherId, hex_of(secret_of(7)));
  write_file(key_file_path(stick.path(), kOtherId), other);
  // The old file has 504 bytes against 149 for the new one, so writing over it in place without
  // truncating would leave a tail behind the record.
  write_file(key_file_path(stick.path(), kId), std::string(500, ' ') + "junk");

  const Secret<32> secret = secret_of(1);
  ASSERT_TRUE(write_key_file(stick.path().native(), kId, secret));
  EXPECT_EQ(read_file(key_file_path(stick.path(), kId)), key_text(kId, hex_of(secret)));
  EXPECT_EQ(read_file(key_file_path(stick.path(), kOtherId)), other);
}

// A mount that is missing or is a plain file is refused up front. In blocked, a file takes the
// name of the key folder; in occupied, a folder takes the name of the key file, so the final
// rename onto it fails.
TEST(StickKeyFile, WriteFailuresNameTheirStep) {
  TempDir dir;
  const std::string missing = (dir.path() / "gone").native();
  const std::string file = (dir.path() / "plain").native();
  write_file(file, "x");
  const std::string blocked = (dir.path() / "blocked").native();
  write_file(dir.path() / "blocked" / ".keelbox", "in the way");
  const std::string occupied = (dir.path() / "occupied").native();
  fs::create_directories(key_file_path(occupied, kId));

  const struct {
    std::string mount;
    std::string message;
  } cases[] = {
      {missing, "USB path " + missing + " is not a mounted folder"},
      {file, "USB path " + file + " is not a mounted folder"},
      {blocked, "cannot write to " + blocked + ": Not a directory"},
      {occupied, "cannot create " + key_file_path(occupied, kId).native() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    const auto result = write_key_file(c.mount, kId, secret_of(3));
    ASSERT_FALSE(result) << c.mount;
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(StickKeyFile, AWriteCutShortLeavesNoPartialKeyFile) {
  TempDir stick;
  const std::string other = key_text(kOtherId, hex_of(secret_of(7)));
  write_file(key_file_path(stick.path(), kOtherId), other);
  {
    // With room for 100 of the 149 bytes, the write starts and then fails part way. The block ends
    // the limit before the folder is inspected.
    const tollvane::testing_support::FileSizeLimit limit(100);  // under the 149 bytes
    const auto result = write_key_file(stick.path().native(), kId, secret_of(5));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "File too large");
  }
  // The whole folder is listed, so a leftover temporary file under any name would fail the
  // comparison, not just a partial key file.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(stick.path() / ".keelbox")) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{std::string(kOtherId) + ".json"});
  EXPECT_EQ(read_file(key_file_path(stick.path(), kOtherId)), other);
}

TEST(StickKeyFile, EachFailedStepOfTheReplacementKeepsItsMessage) {
  // Opening and renaming name the key file; the rest are the system's message.
  // Before the rename the old key stays; no temporary file is left either way.
  using platform::ReplaceStep;
  // Here named tells whether the message gives the key file's path, and replaced tells which
  // secret is there afterwards. A failed sync_folder comes after the rename, so the call reports
  // an error although the new key is already in place. A caller therefore cannot take an error to
  // mean that the old key survived.
  const struct {
    ReplaceStep step;
    int error_number;
    bool named;
    bool replaced;
  } cases[] = {
      {ReplaceStep::open_temporary, ENODEV, true, false},
      {ReplaceStep::write, ENOSPC, false, false},
      {ReplaceStep::sync_file, EIO, false, false},
      {ReplaceStep::close_file, EIO, false, false},
      {ReplaceStep::rename, EIO, true, false},
      {ReplaceStep::sync_folder, EIO, false, true},
  };
  for (const auto& c : cases) {
    TempDir stick;
    const fs::path path = key_file_path(stick.path(), kId);
    // The first write has to come before the fault is set, so that there is an old key to keep or
    // replace.
    ASSERT_TRUE(write_key_file(stick.path().native(), kId, secret_of(1)));
    const tollvane::testing_support::ScopedReplaceFault fault(c.step, c.error_number);
    const auto result = write_key_file(stick.path().native(), kId, secret_of(2));
    ASSERT_FALSE(result) << static_cast<int>(c.step);
    const std::string cause = platform::os_message(c.error_number);
    EXPECT_EQ(result.error().message(),
              c.named ? "cannot create " + path.native() + ": " + cause : cause);
    const auto now = read_stick_secret(stick.path(), kId);
    ASSERT_TRUE(now);
    EXPECT_TRUE(*now == secret_of(c.replaced ? 2 : 1)) << static_cast<int>(c.step);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) left.push_back(entry);
    EXPECT_EQ(left, std::vector<fs::path>{path});
  }
}

TEST(StickKeyFile, AStickPulledFromUnderItsFolderFailsTheWrite) {
  // What the mount folder named when the caller began: the same folder, the
  // same folder now on another file system (the stick gone, the folder left),
  // or a folder since replaced by another.
  TempDir dir;
  const fs::path stick = dir.path() / "stick";
  fs::create_directories(stick);
  const auto now = mount_identity(stick);
  ASSERT_TRUE(now);
  // Adding 1 to the device or inode number imitates a changed mount without mounting anything.
  // With another device the key has landed on the wrong file system and must go; with the same
  // device and another inode the call still fails, but the key stays.
  const struct {
    const char* what;
    MountIdentity at_start;
    bool written;
    bool key_left;
  } cases[] = {
      {"unchanged", *now, true, true},
      {"stick gone", {now->device + 1, now->inode}, false, false},
      {"folder replaced", {now->device, now->inode + 1}, false, true},
  };
  for (const auto& c : cases) {
    // Each row starts without the key folder. Otherwise the one left by the row before would
    // already exist, and its removal could not be checked.
    fs::remove_all(stick / ".keelbox");
    const auto result = write_key_file(stick.native(), kId, secret_of(6), c.at_start);
    EXPECT_EQ(result.has_value(), c.written) << c.what;
    if (!result) {
      EXPECT_EQ(result.error().message(), "the USB stick at " + stick.native() +
                                              " was removed while the key was being written")
          << c.what;
    }
    // A key that landed off the stick is removed with the folder made for it.
    EXPECT_EQ(fs::exists(key_file_path(stick, kId)), c.key_left) << c.what;
    EXPECT_EQ(fs::exists(stick / ".keelbox"), c.key_left) << c.what;
  }
}

TEST(StickKeyFile, ReadOnlyStickFailsToWrite) {
  TempDir dir;
  const fs::path stick = dir.path() / "stick";
  fs::create_directories(stick);
  // Remembers whether there is a mount to undo. Linux ignores the read-only flag on a first bind,
  // which is why root needs a bind and then a remount.
  bool bound = false;
  if (::geteuid() == 0) {
    // Permission bits do not stop root; a read-only bind mount does.
    bound =
        ::mount(stick.c_str(), stick.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, stick.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    // The bind may have worked and just the remount failed, so an unmount is tried before
    // skipping; if nothing was mounted it fails and the result is ignored.
    if (!bound) {
      (void)::umount(stick.c_str());
      GTEST_SKIP() << "running as root without the right to mount a read-only bind";
    }
  } else {
    // Read and execute without write: the folder can still be entered and looked up, but nothing
    // can be created in it.
    fs::permissions(stick, fs::perms::owner_read | fs::perms::owner_exec);
  }

  const auto result = write_key_file(stick.native(), kId, secret_of(4));
  // Unmounting comes before the ASSERT, which would return from the test and leave the mount in
  // the way of removing the temporary folder.
  if (bound) (void)::umount(stick.c_str());
  ASSERT_FALSE(result);
  // Just the start is compared, because the system's reason differs: a read-only file system for
  // root, denied permission for other users.
  EXPECT_TRUE(result.error().message().starts_with("cannot write to " + stick.native() + ": "))
      << result.error().message();
}

TEST(StickKeyFile, OnlyASoundRecordForThisWalletCounts) {
  const std::string good = hex_of(secret_of(0x10));
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The version must be an unsigned integer but need not be 1, and unknown fields are allowed. The
  // id inside the record has to match even though the file name already does. The secret must be
  // 64 hex digits in either case: 62 give 31 bytes, 66 give 33, and the g row has the right length
  // but a wrong digit. Trailing spaces are fine until 70000 of them make the file too large.
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {key_text(kId, good), true},
      {key_text(kId, upper), true},
      {key_text(kId, good, "2", ",\n  \"note\": {\"a\": [1]}"), true},
      {key_text(kId, good) + " \n\t", true},
      {key_text(kId, good, "\"1\""), false},
      {key_text(kId, good, "1.5"), false},
      {key_text(kId, good, "-1"), false},
      {key_text(kOtherId, good), false},
      {key_text(kId, good.substr(0, 62)), false},
      {key_text(kId, good + "00"), false},
      {key_text(kId, good.substr(0, 63) + "g"), false},
      {key_text(kId, good) + "x", false},
      {key_text(kId, good).substr(0, 100), false},
      {"{\"version\": 1, \"wallet_id\": \"" + std::string(kId) + "\"}", false},
      {"", false},
      {key_text(kId, good) + std::string(70000, ' '), false},  // no key file is this large
  };
  for (const auto& c : cases) {
    TempDir stick;
    write_file(key_file_path(stick.path(), kId), c.text);
    const auto secret = read_stick_secret(stick.path(), kId);
    EXPECT_EQ(secret.has_value(), c.accepted) << c.text.substr(0, 200);
    if (secret) {
      // The accepted rows all encode the same secret, so the uppercase one has to decode to the
      // same bytes.
      EXPECT_TRUE(*secret == secret_of(0x10));
    }
  }
}

TEST(StickKeyFile, OddFilesAndIdsReadAsAbsent) {
  TempDir stick;
  EXPECT_FALSE(read_stick_secret(stick.path(), kId));  // no folder
  fs::create_directories(key_file_path(stick.path(), kId));
  EXPECT_FALSE(read_stick_secret(stick.path(), kId));  // a folder in its place
  // Opening a FIFO for reading normally waits for a writer, and here there is none. The key folder
  // it sits in was made by create_directories above.
  const fs::path fifo = key_file_path(stick.path(), kOtherId);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_stick_secret(stick.path(), kOtherId));  // returns instead of blocking

  // An id that would leave the key folder never names a file.
  write_file(stick.path() / "outside.json", key_text("../outside", hex_of(secret_of(1))));
  // The path would resolve to the file just written, and the id in that record matches too, so the
  // form of the id itself has to be what rules it out.
  EXPECT_FALSE(read_stick_secret(stick.path(), "../outside"));
  EXPECT_FALSE(write_key_file(stick.path().native(), "../outside", secret_of(1)));
}

class PairedStickSearch : public ::testing::Test {
 protected:
  // One system disk carries the root and home mounts, and two USB disks carry one stick each. The
  // first stick comes before the second both as a disk and as a mount, which the test of list
  // order relies on.
  void SetUp() override {
    sys.add_disk("vda", "pci0000:00/0000:00:04.0/virtio1", "0");
    sys.add_partition("vda", "vda1");
    sys.add_partition("vda", "vda2");
    sys.add_disk("sdb", std::string(kUsbBus) + "/target6:0:0/6:0:0:0", "1");
    sys.add_partition("sdb", "sdb1");
    sys.add_disk("sdc", std::string(kUsbBus) + "/target7:0:0/7:0:0:0", "1");
    sys.add_partition("sdc", "sdc1");
    sys.mount("/dev/vda1", "/");
    sys.mount("/dev/vda2", home.native());
    sys.mount("/dev/sdb1", first.native());
    sys.mount("/dev/sdc1", second.native());
  }

  // Declared before the paths, because their initializers call it and members are initialized in
  // order of declaration.
  FakeSystem sys;
  fs::path home = sys.folder("home");
  fs::path first = sys.folder("FIRST");
  fs::path second = sys.folder("SECOND");
};

TEST_F(PairedStickSearch, FirstValidKeyInListOrderWins) {
  // A value set in the surrounding environment could otherwise add a mount of its own to the
  // search.
  ScopedEnv no_test_mount("KEELBOX_TEST_MOUNT", std::nullopt);
  // The system disk's key file never counts; a damaged one on the first stick
  // makes that stick absent.
  write_file(key_file_path(home, kId), key_text(kId, hex_of(secret_of(1))));
  write_file(key_file_path(first, kId), key_text(kId, "damaged"));
  EXPECT_FALSE(find_paired_stick(kId, sys.sources()));

  // The damaged file on the first stick must not end the search: the second stick is still found.
  ASSERT_TRUE(write_key_file(second.native(), kId, secret_of(2)));
  auto found = find_paired_stick(kId, sys.sources());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->mount, second);
  EXPECT_TRUE(found->secret == secret_of(2));

  // This overwrites the damaged file, so both sticks now hold a valid key and the order alone
  // decides. The secrets 1, 2 and 3 differ, which shows whose file was read.
  ASSERT_TRUE(write_key_file(first.native(), kId, secret_of(3)));
  found = find_paired_stick(kId, sys.sources());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->mount, first);
  EXPECT_TRUE(found->secret == secret_of(3));
}

TEST(PairedStick, FoundThroughTheTestMount) {
  TempDir stick;
  ASSERT_TRUE(write_key_file(stick.path().native(), kId, secret_of(5)));
  {
    // No sources are passed here, so the stick can be found through the environment variable; once
    // the block ends, the mount no longer counts.
    ScopedEnv env("KEELBOX_TEST_MOUNT", stick.path().native());
    const auto found = find_paired_stick(kId);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mount, stick.path());
    EXPECT_TRUE(found->secret == secret_of(5));
    EXPECT_TRUE(paired_stick_present(kId));
    EXPECT_FALSE(paired_stick_present(kOtherId));
  }
  ScopedEnv unset("KEELBOX_TEST_MOUNT", std::nullopt);
  EXPECT_FALSE(paired_stick_present(kId));
}

}  // namespace
}  // namespace tollvane::stick

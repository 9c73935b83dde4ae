#include "platform/mount_events.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/run_program.hpp"
#include "support/temp_wallet_env.hpp"

namespace tollvane::platform {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

constexpr int kNoNamespace = 77;

bool write_proc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Root needs only a mount namespace; anyone else becomes root of a user
// namespace of their own first, as unprivileged containers do.
bool enter_own_mount_namespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
             !write_proc("/proc/self/setgroups", "deny") ||
             !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
             !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return false;
  }
  // Nothing mounted here reaches the test's own table, nor the other way round.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The child's checks end it at the first failure, with the reason on stderr.
void check(bool passed, const char* what) {
  if (passed) return;
  std::fprintf(stderr, "failed: %s\n", what);
  std::fflush(stderr);
  ::_exit(1);
}

// Runs `body` in a child process with a mount namespace of its own, so the
// events it sees are those it makes. 0 when every check passed.
int in_own_mount_namespace(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!enter_own_mount_namespace()) ::_exit(kNoNamespace);
    body();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MountEvents, MountTableChangesEndTheWait) {
  TempDir dir;
  const std::string folder = dir.path().native();
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "mount table watched" : "no source");
    const int result = in_own_mount_namespace([&] {
      MountEvents events({.mount_table = on, .block_devices = false});
      check(events.listening() == on, "listening only with a source");
      check(::mount("tollvane", folder.c_str(), "tmpfs", 0, "size=64k") == 0, "mount a tmpfs");
      check(events.wait(on ? 10s : 50ms) == on, "the mount ends the wait");
      check(!events.wait(0ms), "the mount's event was taken with it");
      check(::umount2(folder.c_str(), MNT_DETACH) == 0, "unmount lazily");
      check(events.wait(on ? 10s : 50ms) == on, "the lazy unmount ends the wait");
    });
    if (result == kNoNamespace) {
      GTEST_SKIP() << "cannot make a mount namespace here (needs root or unprivileged user "
                      "namespaces)";
    }
    EXPECT_EQ(result, 0);
  }
}

TEST(MountEvents, ADetachedLoopDeviceEndsTheWait) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach a loop device";
  TempDir dir;
  const std::filesystem::path image = dir.path() / "stick.img";
  std::ofstream(image).close();
  std::filesystem::resize_file(image, 1 << 20);
  auto attached = test::run_program({"losetup", "--find", "--show", image.native()});
  if (attached.exit_status != 0) GTEST_SKIP() << "cannot attach a loop device here";
  const std::string device = attached.out.substr(0, attached.out.find('\n'));

  MountEvents events({.mount_table = false, .block_devices = true});
  ASSERT_TRUE(events.listening());
  ASSERT_EQ(test::run_program({"losetup", "--detach", device}).exit_status, 0);
  EXPECT_TRUE(events.wait(10s));
}

}  // namespace
}  // namespace tollvane::platform

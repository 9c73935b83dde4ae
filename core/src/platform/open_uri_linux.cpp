/*
 * Starts xdg-open as a child process and returns once the spawn has succeeded or failed. The file
 * actions are prepared first: the child gets /dev/null on descriptors 0 to 2, then closes
 * everything from 3 up. A detached thread then collects the child's exit status, which is not
 * reported to the caller.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/open_uri.hpp"
#include "platform/posix_file.hpp"

extern char** environ;

namespace tollvane::platform {

namespace {

constexpr const char* kOpener = "xdg-open";

// Frees the file actions on every path out.
class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

Result<void> open_uri_with_desktop(const std::string& url) {
  FileActions actions;
  if (!actions.ok()) return fail(std::string(kOpener) + ": " + os_message(ENOMEM));
  for (int fd = 0; fd <= 2; ++fd) {
    const int mode = fd == 0 ? O_RDONLY : O_WRONLY;
    if (int e = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", mode, 0); e != 0) {
      return fail(std::string(kOpener) + ": " + os_message(e));
    }
  }
  if (int e = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); e != 0) {
    return fail(std::string(kOpener) + ": " + os_message(e));
  }
  std::string program = kOpener;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // The posix_spawn family returns the error number instead of setting errno, so each message is
  // built from e.
  if (int e = posix_spawnp(&pid, kOpener, actions.get(), nullptr, argv, environ); e != 0) {
    return fail(std::string(kOpener) + ": " + os_message(e));
  }
  // Without a waitpid the finished opener would stay a zombie for as long as this process runs.
  // The pid is captured by value because the thread outlives this call.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tollvane::platform

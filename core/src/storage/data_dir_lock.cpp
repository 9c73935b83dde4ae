#include "storage/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/posix_file.hpp"
#include "storage/data_dir.hpp"

namespace tollvane::storage {

namespace {

// The lock this thread holds, and how many times it took it.
thread_local platform::FileDescriptor held_file;
thread_local int held_count = 0;

}  // namespace

Result<DataDirLock> DataDirLock::take() {
  DataDirLock lock;
  if (held_count > 0) {
    ++held_count;
    lock.held_ = true;
    return lock;
  }
  const std::filesystem::path folder = data_dir();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  // The folder itself carries the lock: no lock file is left behind.
  platform::FileDescriptor file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!file.ok()) return fail(platform::os_message(errno));
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(platform::os_message(errno));
  }
  held_file = std::move(file);
  held_count = 1;
  lock.held_ = true;
  return lock;
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept : held_(std::exchange(other.held_, false)) {}

DataDirLock::~DataDirLock() {
  if (!held_) return;
  // Closing the only descriptor of the open file releases the lock.
  if (--held_count == 0) held_file = platform::FileDescriptor();
}

}  // namespace tollvane::storage

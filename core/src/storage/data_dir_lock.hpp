#pragma once
// One writer at a time in the data directory, across threads and processes:
// the window and tollvane-cli may run together, and a read-change-write of a
// file by one must not lose the other's change.

#include "base/error.hpp"

namespace tollvane::storage {

// Holds an advisory lock (flock) on the data directory from take() until
// destruction. Taking it again on a thread that holds it only counts, so a
// locked region may call functions that lock for themselves.
class DataDirLock {
 public:
  // Creates the data directory if needed and waits for the lock. Error: the
  // operating system's message.
  [[nodiscard]] static Result<DataDirLock> take();

  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&&) = delete;
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;
  ~DataDirLock();

 private:
  DataDirLock() = default;
  bool held_ = false;
};

// Runs `change` under the data-directory lock; its result, or the lock's error.
template <typename Change>
auto with_data_dir_lock(Change&& change) -> decltype(change()) {
  auto lock = DataDirLock::take();
  if (!lock) return fail(std::move(lock).error());
  return std::forward<Change>(change)();
}

}  // namespace tollvane::storage

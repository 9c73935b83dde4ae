#pragma once
// File descriptors and whole-file writes on POSIX systems: the one place that
// talks to open, write, fsync and rename for the wallet's files.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tollvane::platform {

// The operating system's text for an errno value, e.g. "Input/output error".
[[nodiscard]] std::string os_message(int error_number);

// An open file descriptor, closed when dropped. Moves, never copies; -1 holds nothing.
class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool ok() const noexcept { return fd_ >= 0; }

  // Closes now. Returns 0, or the errno of a failed close (a write error the
  // file system deferred can show up only here). The descriptor is released
  // either way; closing an empty one returns EBADF.
  [[nodiscard]] int close() noexcept;

 private:
  int fd_ = -1;
};

// Writes every byte of `bytes` to `fd`, going on after short writes and
// signals. Returns 0, or the errno of the write that failed (EIO for one that
// wrote nothing); on a non-blocking descriptor that is full, EAGAIN.
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;

// Reads a whole file. Error: the operating system's message.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// "<stem>.<16 random hex digits>.tmp": a temporary name no other writer,
// in this process or another, picks at the same time.
[[nodiscard]] std::string unique_temporary_name(std::string_view stem);

// The steps of replace_file, in order.
enum class ReplaceStep { open_temporary, write, sync_file, close_file, rename, sync_folder };

struct ReplaceFailure {
  ReplaceStep step;
  int error_number;
};

// Replaces the file `name` in the folder open as `folder` (a descriptor
// opened for reading) with `content` as a whole: the bytes go to the file
// `temporary` in the same folder (created with mode 0600 and truncated; a link
// there is refused, never followed), are flushed, the file is closed and
// renamed over `name`, and then the folder is flushed so that the new entry
// survives a power cut. A folder flush the file system refuses as unsupported
// (EINVAL, EROFS, ENOTSUP) counts as done.
// Returns the step that failed and its errno. A failure before the rename
// removes the temporary file and leaves the old content; a failed folder flush
// comes after the rename, so the new content is in place but may not survive
// a crash. Callers writing one name from several threads must serialise them.
[[nodiscard]] std::expected<void, ReplaceFailure> replace_file(
    int folder, const std::filesystem::path& name, const std::filesystem::path& temporary,
    std::string_view content);

// For tests: `fault` is asked before each step of replace_file; a non-zero
// errno it returns makes that step fail with it, without the system call.
// Null, the default, injects nothing. Returns the fault it replaces.
using ReplaceFault = int (*)(ReplaceStep step);
ReplaceFault set_replace_fault(ReplaceFault fault) noexcept;

}  // namespace tollvane::platform

/*
 * Wraps descriptors, whole reads and writes, random temporary names and the replacement of a file
 * through a temporary one. Failures travel as errno values or as their text. The replacement
 * opens, writes, flushes, closes, renames and then flushes the folder, and stops at the first step
 * that fails. Before each step it consults a process-wide fault hook, which can supply an errno in
 * place of the system call.
 */
#include "platform/posix_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/hex.hpp"

namespace tollvane::platform {
namespace {

std::atomic<ReplaceFault> replace_fault{nullptr};

// The errno a test makes `step` fail with; 0 outside tests.
int injected(ReplaceStep step) noexcept {
  // The acquire load pairs with the exchange in set_replace_fault, so a fault installed by another
  // thread is seen with whatever was written before it.
  const ReplaceFault fault = replace_fault.load(std::memory_order_acquire);
  return fault != nullptr ? fault(step) : 0;
}

// fsync answers these for a file system that cannot flush a folder at all;
// anything else (EIO above all) means the flush was tried and failed.
bool refuses_folder_sync(int error_number) noexcept {
  switch (error_number) {
    case EINVAL:
    case EROFS:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    // On Linux both names have the same value, and a repeated case label would not compile.
    case EOPNOTSUPP:
#endif
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string os_message(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() noexcept {
  // Linux releases the descriptor even when close fails, so it is never retried.
  if (fd_ < 0) return EBADF;
  // The member is set to -1 before the result is known, so the destructor cannot close the same
  // number again after the system has given it to another file.
  return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write of zero bytes sets no errno and makes no progress, so going on could loop forever.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return fail(os_message(errno));
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_message(errno));
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string unique_temporary_name(std::string_view stem) {
  std::array<std::uint8_t, 8> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on from the
    // bytes it already has.
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      std::abort();  // the kernel's random source is gone: nothing is safe to write
    }
  }
  std::string name(stem);
  name += '.';
  for (auto b : bytes) {
    name += hex_digit(b >> 4);
    name += hex_digit(b);
  }
  name += ".tmp";
  return name;
}

std::expected<void, ReplaceFailure> replace_file(int folder, const std::filesystem::path& name,
                                                 const std::filesystem::path& temporary,
                                                 std::string_view content) {
  // A full disk must not be left fuller by a partial temporary file.
  const auto failed = [&](ReplaceStep step, int error_number) {
    (void)::unlinkat(folder, temporary.c_str(), 0);
    return std::unexpected(ReplaceFailure{step, error_number});
  };

  int error = injected(ReplaceStep::open_temporary);
  FileDescriptor file;
  if (error == 0) {
    // O_EXCL makes the open fail with EEXIST when the name is already taken, even by a dangling
    // link.
    file = FileDescriptor(::openat(folder, temporary.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.ok()) error = errno;
  }
  if (error != 0) return failed(ReplaceStep::open_temporary, error);

  error = injected(ReplaceStep::write);
  if (error == 0) error = write_all(file.get(), content);
  if (error != 0) return failed(ReplaceStep::write, error);

  error = injected(ReplaceStep::sync_file);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // empty or partial file.
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  if (error != 0) return failed(ReplaceStep::sync_file, error);

  error = injected(ReplaceStep::close_file);
  // Closed by hand because the destructor would drop the error of a failed close.
  if (error == 0) error = file.close();
  if (error != 0) return failed(ReplaceStep::close_file, error);

  error = injected(ReplaceStep::rename);
  // Both names are resolved in the same folder, so the rename swaps the entry in one step and a
  // reader sees either the old file or the new one.
  if (error == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) return failed(ReplaceStep::rename, error);

  // The temporary name is gone from here on: nothing is left to remove.
  error = injected(ReplaceStep::sync_folder);
  // EINVAL here still ends in success, while EIO is returned as a sync_folder failure. Neither
  // path goes through the cleanup above.
  if (error == 0 && ::fsync(folder) != 0) error = errno;
  if (error != 0 && !refuses_folder_sync(error)) {
    return std::unexpected(ReplaceFailure{ReplaceStep::sync_folder, error});
  }
  return {};
}

ReplaceFault set_replace_fault(ReplaceFault fault) noexcept {
  return replace_fault.exchange(fault, std::memory_order_acq_rel);
}

}  // namespace tollvane::platform

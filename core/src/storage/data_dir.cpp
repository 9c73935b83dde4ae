#include "storage/data_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/clock.hpp"
#include "base/unicode.hpp"

namespace tollvane::storage {
namespace fs = std::filesystem;

namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && is_valid_utf8(value) ? value : nullptr;
}

fs::path user_data_folder() {
  if (const char* xdg = env("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = env("HOME");
  if (home == nullptr || home[0] == '\0') {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && is_valid_utf8(pw->pw_dir)) {
      home = pw->pw_dir;
    }
  }
  if (home == nullptr || home[0] == '\0') return {};
  return fs::path(home) / ".local" / "share";
}

// One lock per target path, kept for the life of the process (a handful of files).
std::mutex& lock_for(const fs::path& target) {
  static std::mutex registry_mutex;
  static std::map<fs::path, std::unique_ptr<std::mutex>> registry;
  std::lock_guard guard(registry_mutex);
  auto& slot = registry[fs::absolute(target).lexically_normal()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now and reports the result; close can fail after a deferred write error.
  [[nodiscard]] int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

Result<void> write_and_flush(const fs::path& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(os_message(errno));
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_message(errno));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(os_message(errno));
  if (fd.close() != 0) return fail(os_message(errno));
  return {};
}

}  // namespace

std::string os_message(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

fs::path data_dir() {
  if (const char* home = env("KEELBOX_HOME")) return home;
  const fs::path base = user_data_folder();
  if (base.empty()) return fs::path(".") / "keelbox";
  return base / "keelbox";
}

fs::path vault_path() {
  return data_dir() / "vault.json";
}
fs::path settings_path() {
  return data_dir() / "settings.json";
}

bool vault_exists() {
  std::error_code ec;
  return fs::symlink_status(vault_path(), ec).type() != fs::file_type::not_found && !ec;
}

Result<void> write_atomic(const fs::path& target, std::string_view content) {
  if (const fs::path parent = target.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(ec.message());
  }
  fs::path temporary = target;
  temporary.replace_extension("tmp");

  std::lock_guard serialise(lock_for(target));
  auto written = write_and_flush(temporary, content);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
    written = fail(os_message(errno));
  }
  // A full disk must not be left fuller by a partial temporary file.
  if (!written) (void)::unlink(temporary.c_str());
  return written;
}

Result<void> backup_vault() {
  const fs::path backup =
      data_dir() / ("vault.replaced-" + std::to_string(unix_seconds_now()) + ".json");
  // Copied through write_atomic: an interrupted copy leaves no partial backup.
  auto bytes = read_file(vault_path());
  if (!bytes) return fail(std::move(bytes.error()).context("backing up previous vault"));
  auto copied = write_atomic(backup, *bytes);
  if (!copied) return fail(std::move(copied.error()).context("backing up previous vault"));
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_message(errno));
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

}  // namespace tollvane::storage

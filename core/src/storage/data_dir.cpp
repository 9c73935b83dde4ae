/*
 * Works out where the data files live and replaces them as a whole. The path functions all build
 * on data_dir(), which reads the environment on each call. write_atomic creates the parent folder,
 * takes the lock, clears old temporaries and only then writes; backup_vault goes through it too.
 */
#include "storage/data_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/clock.hpp"
#include "base/unicode.hpp"
#include "platform/posix_file.hpp"
#include "storage/data_dir_lock.hpp"

namespace tollvane::storage {
namespace fs = std::filesystem;

namespace {

// A value that is not valid UTF-8 counts as unset, while an empty one is returned, so callers that
// mind must test for it.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && is_valid_utf8(value) ? value : nullptr;
}

fs::path user_data_folder() {
  // A relative XDG_DATA_HOME is ignored and the home folder is used instead.
  if (const char* xdg = env("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = env("HOME");
  if (home == nullptr || home[0] == '\0') {
    // Without a usable HOME, the user's entry in the password database supplies the folder.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && is_valid_utf8(pw->pw_dir)) {
      home = pw->pw_dir;
    }
  }
  if (home == nullptr || home[0] == '\0') return {};
  return fs::path(home) / ".local" / "share";
}

// A write killed before its rename leaves its temporary file; the next writer,
// holding the lock, knows nobody else is writing one and clears them away.
void remove_stale_temporaries(int folder, const fs::path& parent, const std::string& stem) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent.empty() ? "." : parent, ec)) {
    const std::string name = entry.path().filename().string();
    // The 21 is the dot, 16 random characters and ".tmp". For stem "vault" only 26-character names
    // match, so a longer temporary of a "vault.replaced-..." backup is kept.
    if (name.size() == stem.size() + 21 && name.starts_with(stem + ".") && name.ends_with(".tmp")) {
      (void)::unlinkat(folder, name.c_str(), 0);
    }
  }
}

}  // namespace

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
  // The link itself is examined, so a dangling symlink counts as present. A lookup that fails, for
  // instance on permissions, gives false.
  return fs::symlink_status(vault_path(), ec).type() != fs::file_type::not_found && !ec;
}

Result<void> write_atomic(const fs::path& target, std::string_view content) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(ec.message());
  }
  const std::string stem = target.stem().string();
  const std::string temporary = platform::unique_temporary_name(stem);

  // Must come before the cleanup, which could otherwise delete a temporary another writer is still
  // filling. It is held until return.
  auto lock = DataDirLock::take();
  if (!lock) return fail(std::move(lock).error());
  // Cleanup and replacement both work through this descriptor, so they act on the same folder even
  // if its path is renamed meanwhile.
  const platform::FileDescriptor folder(
      ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.ok()) return fail(platform::os_message(errno));
  remove_stale_temporaries(folder.get(), parent, stem);
  if (auto replaced = platform::replace_file(folder.get(), target.filename(), temporary, content);
      !replaced) {
    return fail(platform::os_message(replaced.error().error_number));
  }
  return {};
}

Result<void> backup_vault() {
  const fs::path backup =
      data_dir() / ("vault.replaced-" + std::to_string(unix_seconds_now()) + ".json");
  // Copied through write_atomic: an interrupted copy leaves no partial backup.
  auto bytes = platform::read_file(vault_path());
  // A missing vault is an error here, not an empty backup.
  if (!bytes) return fail(std::move(bytes).error().context("backing up previous vault"));
  auto copied = write_atomic(backup, *bytes);
  if (!copied) return fail(std::move(copied).error().context("backing up previous vault"));
  return {};
}

}  // namespace tollvane::storage

#include "stick/key_file_store.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "base/hex.hpp"
#include "platform/posix_file.hpp"
#include "stick/volumes.hpp"
#include "vault/record_text.hpp"

namespace tollvane::stick {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kKeyFolder = ".keelbox";
// A key file is about 150 bytes; anything past this is not one.
constexpr std::size_t kMaxKeyFileSize = 64 * 1024;
constexpr std::size_t kSecretHexDigits = 64;
// exFAT accepts the FAT attribute ioctls on recent kernels.
constexpr long kExfatSuperMagic = 0x2011BAB0;

// The id becomes a file name; anything that could step out of the key folder is refused.
bool is_plain_file_name(std::string_view id) noexcept {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::string key_file_name(std::string_view wallet_id) {
  return std::string(wallet_id) + ".json";
}

// Windows does not honour the leading dot; on FAT and exFAT sticks also set
// the DOS hidden attribute. Failure leaves a visible but working folder.
void hide_folder(int dir_fd) noexcept {
  struct statfs fs_info {};
  if (::fstatfs(dir_fd, &fs_info) != 0) return;
  if (fs_info.f_type != MSDOS_SUPER_MAGIC && fs_info.f_type != kExfatSuperMagic) return;
  __u32 attributes = 0;
  if (::ioctl(dir_fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) return;
  if ((attributes & ATTR_HIDDEN) != 0) return;
  attributes |= ATTR_HIDDEN;
  (void)::ioctl(dir_fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes);
}

// Reads the whole key file into wiping memory; nothing when it is not a small regular file.
std::optional<SecureString> read_key_text(const fs::path& path) {
  // Non-blocking so a FIFO planted on a stick cannot stall the watcher.
  const platform::FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  SecureString text;
  text.storage().reserve(kMaxKeyFileSize + 1);
  text.storage().resize(kMaxKeyFileSize + 1);
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t n = ::read(fd.get(), text.storage().data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxKeyFileSize) return std::nullopt;
  text.storage().resize(used);
  return text;
}

}  // namespace

fs::path key_file_path(const fs::path& mount, std::string_view wallet_id) {
  return mount / kKeyFolder / key_file_name(wallet_id);
}

std::optional<Secret<32>> read_stick_secret(const fs::path& mount, std::string_view wallet_id) {
  if (!is_plain_file_name(wallet_id)) return std::nullopt;
  const auto text = read_key_text(key_file_path(mount, wallet_id));
  if (!text) return std::nullopt;
  const auto key = vault::parse_key_file(text->view());
  if (!key || key->wallet_id != wallet_id) return std::nullopt;
  if (key->secret.size() != kSecretHexDigits) return std::nullopt;
  Secret<32> secret;
  if (!from_hex_exact(key->secret.view(), secret.span())) return std::nullopt;
  return secret;
}

std::optional<MountIdentity> mount_identity(const fs::path& mount) {
  struct stat info {};
  if (::stat(mount.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return MountIdentity{.device = info.st_dev, .inode = info.st_ino};
}

Result<void> write_key_file(std::string_view mount_text, std::string_view wallet_id,
                            const Secret<32>& secret, std::optional<MountIdentity> at_start) {
  const fs::path mount(mount_text);
  std::error_code ec;
  if (!fs::is_directory(mount, ec)) {
    return fail("USB path " + std::string(mount_text) + " is not a mounted folder");
  }
  if (!at_start) at_start = mount_identity(mount);
  const fs::path path = key_file_path(mount, wallet_id);
  const auto cannot_create = [&](std::string cause) {
    return fail(Error(std::move(cause)).context("cannot create " + path.native()));
  };
  if (!is_plain_file_name(wallet_id)) return cannot_create("invalid wallet id");

  const fs::path folder = mount / kKeyFolder;
  fs::create_directories(folder, ec);
  const auto cannot_write = [&](std::string cause) {
    return fail(Error(std::move(cause)).context("cannot write to " + std::string(mount_text)));
  };
  if (ec) return cannot_write(ec.message());
  // The folder is opened without following links so a planted link cannot
  // redirect the key file elsewhere.
  const platform::FileDescriptor dir(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return cannot_write(platform::os_message(errno));

  SecureString json;
  {
    vault::KeyFile record{
        .version = 1, .wallet_id = std::string(wallet_id), .secret = to_hex_secure(secret.span())};
    json = vault::serialize_key_file(record);
  }  // the record's hex text is wiped here

  // Written beside the key file and renamed over it, so a process killed or a
  // stick filled mid-write never leaves a torn key file; the folder is flushed
  // too, so a stick pulled right after still holds the file.
  const std::string name = key_file_name(wallet_id);
  const std::string temporary = platform::unique_temporary_name(wallet_id);
  if (auto replaced = platform::replace_file(dir.get(), name, temporary, json.view()); !replaced) {
    using enum platform::ReplaceStep;
    const auto [step, error_number] = replaced.error();
    if (step == open_temporary || step == rename) {
      return cannot_create(platform::os_message(error_number));
    }
    return fail(platform::os_message(error_number));
  }
  // And the entry of a key folder made just now. Some file systems refuse
  // fsync on folders; here that is not fatal.
  if (const platform::FileDescriptor parent(
          ::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      parent.ok()) {
    (void)::fsync(parent.get());
  }

  hide_folder(dir.get());

  const auto read_back = read_stick_secret(mount, wallet_id);
  if (!read_back || !(*read_back == secret)) {
    return fail("could not verify the key written to the USB");
  }

  // A stick pulled from under a mount folder that stays behind leaves the
  // folder on the computer's own disk: the key would land there, hidden again
  // once the stick is back, and the vault written next could not be opened.
  // The key file lies in the folder `dir` holds open, so that folder's file
  // system is the key's.
  struct stat written {};
  const bool on_stick = ::fstat(dir.get(), &written) == 0 && at_start &&
                        static_cast<std::uint64_t>(written.st_dev) == at_start->device;
  if (!on_stick || mount_identity(mount) != at_start) {
    if (!on_stick) {
      (void)::unlinkat(dir.get(), name.c_str(), 0);
      (void)::rmdir(folder.c_str());  // only if empty
    }
    return fail("the USB stick at " + std::string(mount_text) +
                " was removed while the key was being written");
  }
  return {};
}

std::optional<PairedStick> find_paired_stick(std::string_view wallet_id,
                                             const VolumeSources& sources) {
  for (auto& volume : enumerate_volumes(sources)) {
    if (auto secret = read_stick_secret(volume.mount, wallet_id)) {
      return PairedStick{.mount = std::move(volume.mount), .secret = std::move(*secret)};
    }
  }
  return std::nullopt;
}

std::optional<PairedStick> find_paired_stick(std::string_view wallet_id) {
  return find_paired_stick(wallet_id, VolumeSources{});
}

std::vector<PairedStick> find_paired_sticks(std::string_view wallet_id) {
  std::vector<PairedStick> found;
  for (auto& volume : enumerate_volumes(VolumeSources{})) {
    if (auto secret = read_stick_secret(volume.mount, wallet_id)) {
      found.push_back({.mount = std::move(volume.mount), .secret = std::move(*secret)});
    }
  }
  return found;
}

bool paired_stick_present(std::string_view wallet_id) {
  auto found = find_paired_stick(wallet_id);
  if (!found) return false;
  found->secret.wipe();
  return true;
}

}  // namespace tollvane::stick

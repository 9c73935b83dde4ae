#include <libmount.h>
#include <libudev.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>
#include <thread>

#include "platform/mount_events.hpp"

namespace tollvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// An unmount changes the table and then lets the loop or USB device go, a
// few events within milliseconds. Answering at most one wait per gap runs the
// caller's check once or twice for such a burst, and keeps a source that
// never stops signalling from turning the waiting thread into a busy loop.
constexpr std::chrono::milliseconds kBurstGap{20};
// A storm of device messages is still drained in bounded steps.
constexpr int kMaxMessagesPerDrain = 256;

// The kernel's notice on /proc/self/mountinfo (POLLPRI on each change of this
// process's mount namespace), through libmount's monitor.
class MountTable {
 public:
  explicit MountTable(bool wanted) {
    if (!wanted) return;
    monitor_ = mnt_new_monitor();
    if (monitor_ == nullptr) return;
    if (mnt_monitor_enable_kernel(monitor_, 1) == 0) fd_ = mnt_monitor_get_fd(monitor_);
    if (fd_ < 0) close();
  }
  MountTable(const MountTable&) = delete;
  MountTable& operator=(const MountTable&) = delete;
  ~MountTable() { close(); }

  [[nodiscard]] int fd() const noexcept { return fd_; }

  bool drain() {
    bool changed = false;
    while (mnt_monitor_next_change(monitor_, nullptr, nullptr) == 0) changed = true;
    return changed;
  }

  void close() noexcept {
    if (monitor_ != nullptr) mnt_unref_monitor(monitor_);
    monitor_ = nullptr;
    fd_ = -1;
  }

 private:
  libmnt_monitor* monitor_ = nullptr;
  int fd_ = -1;
};

// Block-device messages straight from the kernel rather than udev's rebroadcast:
// they come before udev has done its work, and also where no udev daemon runs
// (containers, minimal systems). Only the fact of the event is used.
class BlockDevices {
 public:
  explicit BlockDevices(bool wanted) {
    if (!wanted) return;
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "kernel");
    if (monitor_ != nullptr &&
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) >= 0 &&
        udev_monitor_enable_receiving(monitor_) >= 0) {
      fd_ = udev_monitor_get_fd(monitor_);
    }
    if (fd_ < 0) close();
  }
  BlockDevices(const BlockDevices&) = delete;
  BlockDevices& operator=(const BlockDevices&) = delete;
  ~BlockDevices() { close(); }

  [[nodiscard]] int fd() const noexcept { return fd_; }

  // A removed device, or one whose medium went (a card reader, a detached loop
  // device, which stays listed), counts; arrivals wait for their mount.
  bool drain() {
    bool removed = false;
    for (int i = 0; i < kMaxMessagesPerDrain; ++i) {
      udev_device* device = udev_monitor_receive_device(monitor_);
      if (device == nullptr) break;
      const char* action = udev_device_get_action(device);
      const std::string_view what = action != nullptr ? action : "";
      removed = removed || what == "remove" || what == "change";
      udev_device_unref(device);
    }
    return removed;
  }

  void close() noexcept {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
    monitor_ = nullptr;
    udev_ = nullptr;
    fd_ = -1;
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int fd_ = -1;
};

}  // namespace

struct MountEvents::Sources {
  explicit Sources(MountEventSources wanted)
      : mount_table(wanted.mount_table), block_devices(wanted.block_devices) {}

  MountTable mount_table;
  BlockDevices block_devices;
  Clock::time_point last_wake{};
};

MountEvents::MountEvents(MountEventSources wanted) : sources_(std::make_unique<Sources>(wanted)) {}

MountEvents::~MountEvents() = default;

bool MountEvents::listening() const noexcept {
  return sources_->mount_table.fd() >= 0 || sources_->block_devices.fd() >= 0;
}

bool MountEvents::wait(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Events arriving during the gap stay queued and are taken together below.
  std::this_thread::sleep_until(std::min(sources_->last_wake + kBurstGap, deadline));
  for (;;) {
    std::array<pollfd, 2> fds{
        {{sources_->mount_table.fd(), POLLIN, 0}, {sources_->block_devices.fd(), POLLIN, 0}}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const auto timeout = std::clamp<std::int64_t>(left.count(), 0, INT_MAX);
    // Negative descriptors are skipped by poll, so with none open this sleeps.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout));
    if (ready < 0 && errno != EINTR) {
      std::this_thread::sleep_until(deadline);
      return false;
    }
    bool woke = false;
    if (ready > 0) {
      if (fds[0].revents & (POLLHUP | POLLNVAL)) {
        sources_->mount_table.close();
      } else if (fds[0].revents != 0) {
        woke = sources_->mount_table.drain() || woke;
      }
      if (fds[1].revents & (POLLHUP | POLLNVAL)) {
        sources_->block_devices.close();
      } else if (fds[1].revents != 0) {
        // POLLERR is an overflowed socket: messages were lost, so look again.
        woke = sources_->block_devices.drain() || (fds[1].revents & POLLERR) != 0 || woke;
      }
    }
    if (woke) {
      sources_->last_wake = Clock::now();
      return true;
    }
    if (Clock::now() >= deadline) return false;
  }
}

}  // namespace tollvane::platform

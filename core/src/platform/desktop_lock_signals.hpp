#pragma once
// The desktop's signs that the user has left: the session locks, the screen
// saver starts, the computer is about to sleep. One implementation per
// platform; on Linux they come from logind and the screen savers over D-Bus.

#include <functional>
#include <memory>

namespace tollvane::platform {

enum class DesktopLock { sleep, session_lock, screen_saver };

// Runs on the listener's thread, once per signal.
using OnDesktopLock = std::function<void(DesktopLock)>;

// Listens until destroyed; destruction stops its thread and waits for it.
class DesktopLockSignals {
 public:
  virtual ~DesktopLockSignals() = default;
};

// Starts listening on a thread of its own and returns at once. On Linux:
// - the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket):
//   logind's PrepareForSleep(true), and Lock of the login session this process
//   belongs to (GetSessionByPID, else GetSession("auto")). A "delay" sleep
//   inhibitor is held meanwhile and released once `on_lock` has returned, so
//   the computer sleeps only after the callback ran; it is taken again on
//   waking.
// - the session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; a
//   bus is never started for us): ActiveChanged(true) of
//   org.freedesktop.ScreenSaver and org.gnome.ScreenSaver.
// Only signals sent by the owner of those names count. A missing bus or
// service just leaves its source out, without a message.
[[nodiscard]] std::unique_ptr<DesktopLockSignals> listen_for_desktop_lock(OnDesktopLock on_lock);

}  // namespace tollvane::platform

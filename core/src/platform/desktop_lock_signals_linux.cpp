/*
 * Runs one thread with its own GLib main context that turns D-Bus signals into calls of on_lock.
 * The thread connects to the session bus and then the system bus, subscribes, takes a sleep
 * inhibitor and enters the main loop, where the static callbacks are dispatched. Each source is
 * optional: a failed connection or call yields null and setup moves on. The destructor cancels
 * blocking calls, queues a quit for the loop and joins the thread, which undoes its own setup
 * before it ends.
 */
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop_lock_signals.hpp"

namespace tollvane::platform {

namespace {

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
// Bounds each blocking call, so a service that does not answer delays setup by at most this long
// per call.
constexpr int kCallTimeoutMs = 5000;

// An unset variable and an empty one look the same to callers.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// GLib's own lookup would start a session bus through dbus-launch when none
// is running; a wallet must not spawn one.
std::string session_bus_address() {
  if (std::string address = env("DBUS_SESSION_BUS_ADDRESS"); !address.empty()) return address;
  const std::string runtime = env("XDG_RUNTIME_DIR");
  if (runtime.empty()) return {};
  const std::string socket = runtime + "/bus";
  if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return {};
  // Characters such as ',' and ';' have a meaning in D-Bus addresses, so the path has to be
  // escaped before it is embedded.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

std::string system_bus_address() {
  if (std::string address = env("DBUS_SYSTEM_BUS_ADDRESS"); !address.empty()) return address;
  return "unix:path=/var/run/dbus/system_bus_socket";
}

// A private connection: the shared ones GLib hands out end the process when
// their bus goes away.
GDBusConnection* connect_bus(const std::string& address, GCancellable* cancel) {
  // An empty address means there is no bus to use, and the caller treats null as a missing source.
  if (address.empty()) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, &error);
  // The reason is dropped on purpose, since a missing bus is not reported; the error still has to
  // be freed.
  g_clear_error(&error);
  return bus;
}

class GdbusListener final : public DesktopLockSignals {
 public:
  explicit GdbusListener(OnDesktopLock on_lock)
      : on_lock_(std::move(on_lock)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)),
        cancel_(g_cancellable_new()) {
    try {
      // Started in the constructor's body, not its initialiser list, so every member, including
      // those declared after thread_, is initialised before run() touches it.
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "tollvane: cannot start the desktop lock listener: %s\n", e.what());
      std::abort();
    }
  }

  GdbusListener(const GdbusListener&) = delete;
  GdbusListener& operator=(const GdbusListener&) = delete;

  // Must not run inside on_lock: that callback executes on the very thread being joined, and a
  // thread cannot join itself.
  ~GdbusListener() override {
    // Makes a blocking connect or call return early. Later ones using cancel_ fail too, so run()
    // soon reaches the loop, where the queued quit ends it.
    g_cancellable_cancel(cancel_);
    // Queued on the listener's context, so it also stops a loop not yet running.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    // run() uses the context, loop and cancellable up to its last line, so they are released only
    // after the join.
    thread_.join();
    g_object_unref(cancel_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  struct Subscription {
    GDBusConnection* bus;
    guint id;
  };

  void run() {
    // GLib delivers a subscription's signals to the context that is thread-default when
    // subscribing, so this must come before any subscribe call. Without it the callbacks would go
    // to the global default context.
    g_main_context_push_thread_default(context_);
    session_bus_ = connect_bus(session_bus_address(), cancel_);
    if (session_bus_ != nullptr) {
      for (const char* name : kScreenSavers) {
        // Each screen saver uses one name as both bus name and interface. The null path accepts
        // the signal from any object of that sender.
        subscribe(session_bus_, name, name, "ActiveChanged", nullptr, &on_screen_saver);
      }
      round_trip(session_bus_);
    }
    system_bus_ = connect_bus(system_bus_address(), cancel_);
    if (system_bus_ != nullptr) {
      subscribe(system_bus_, kLogin1, kManager, "PrepareForSleep", kLogin1Path, &on_sleep);
      // Restricting Lock to this session's path keeps other sessions' locks from being reported;
      // with no session found, sleep signals still work.
      if (auto session = own_session_path()) {
        subscribe(system_bus_, kLogin1, kSession, "Lock", session->c_str(), &on_session_lock);
      }
      // Taken after subscribing to PrepareForSleep, so the delay is not held without a handler
      // that releases it. The answer to this call also shows that the bus has processed the
      // earlier match rules, so no round_trip is needed.
      take_inhibitor();
    }
    // Callbacks are dispatched only from here on; signals that arrive during setup wait in the
    // context until the loop runs.
    g_main_loop_run(loop_);

    release_inhibitor();
    // Unsubscribe while the connections are still referenced, and before this thread gives up its
    // context.
    for (const auto& s : subscriptions_) g_dbus_connection_signal_unsubscribe(s.bus, s.id);
    if (session_bus_ != nullptr) g_object_unref(session_bus_);
    if (system_bus_ != nullptr) g_object_unref(system_bus_);
    g_main_context_pop_thread_default(context_);
  }

  void subscribe(GDBusConnection* bus, const char* sender, const char* interface,
                 const char* member, const char* path, GDBusSignalCallback callback) {
    const guint id =
        g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
    // The id is meaningful only on the connection that issued it, so the two are kept together for
    // unsubscribing.
    subscriptions_.push_back({bus, id});
  }

  // The bus handles a connection's messages in order: once it has answered,
  // the match rules sent before are in force.
  void round_trip(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }

  GVariant* call_login1(const char* method, GVariant* args, const char* reply_type) {
    // Returns null on error, timeout, cancellation or a reply of another type; otherwise the
    // caller owns the reply. NO_AUTO_START keeps the call from launching the service.
    return g_dbus_connection_call_sync(system_bus_, kLogin1, kLogin1Path, kManager, method, args,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       kCallTimeoutMs, cancel_, nullptr);
  }

  // The login session of this process, or else the user's graphical one.
  std::optional<std::string> own_session_path() {
    GVariant* reply = call_login1("GetSessionByPID",
                                  g_variant_new("(u)", static_cast<guint32>(::getpid())), "(o)");
    if (reply == nullptr) reply = call_login1("GetSession", g_variant_new("(s)", "auto"), "(o)");
    if (reply == nullptr) return std::nullopt;
    const char* path = nullptr;
    // "&o" borrows a pointer into reply, so the text is copied before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string out = path;
    g_variant_unref(reply);
    return out;
  }

  void take_inhibitor() {
    // Waking can be signalled while a lock is still held; taking a second would overwrite the
    // descriptor and leak the first.
    if (inhibitor_ >= 0) return;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        system_bus_, kLogin1, kLogin1Path, kManager, "Inhibit",
        g_variant_new("(ssss)", "sleep", "Tollvane", "Locking the wallet before sleep", "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &fds,
        cancel_, nullptr);
    if (reply != nullptr && fds != nullptr) {
      gint32 index = -1;
      // The reply carries an index into the descriptor list, not a descriptor.
      g_variant_get(reply, "(h)", &index);
      inhibitor_ = g_unix_fd_list_get(fds, index, nullptr);  // a copy, close-on-exec
    }
    if (reply != nullptr) g_variant_unref(reply);
    if (fds != nullptr) g_object_unref(fds);
  }

  void release_inhibitor() {
    // Closing the descriptor is what ends the delay. Resetting it to -1 makes a repeated call
    // harmless and lets take_inhibitor acquire a new one.
    if (inhibitor_ < 0) return;
    ::close(inhibitor_);
    inhibitor_ = -1;
  }

  void notify(DesktopLock what) {
    try {
      if (on_lock_) on_lock_(what);
    } catch (...) {
      // Never through GLib's frames; the next signal tries again.
    }
  }

  static bool flag_set(GVariant* parameters) {
    // g_variant_get requires a matching type, so a signal with other arguments counts as false.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return false;
    gboolean value = FALSE;
    g_variant_get(parameters, "(b)", &value);
    return value != FALSE;
  }

  static void on_screen_saver(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer self) {
    if (flag_set(parameters)) static_cast<GdbusListener*>(self)->notify(DesktopLock::screen_saver);
  }

  static void on_session_lock(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant*, gpointer self) {
    static_cast<GdbusListener*>(self)->notify(DesktopLock::session_lock);
  }

  static void on_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer self) {
    auto* listener = static_cast<GdbusListener*>(self);
    // Checked separately because flag_set also returns false for a wrong type, which would be
    // mistaken for waking.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    if (flag_set(parameters)) {
      // The order matters: releasing first would let the computer sleep before the callback had
      // finished. notify swallows exceptions, so the release happens even if the callback throws.
      listener->notify(DesktopLock::sleep);
      listener->release_inhibitor();
    } else {
      listener->take_inhibitor();
    }
  }

  OnDesktopLock on_lock_;
  GMainContext* context_;
  GMainLoop* loop_;
  GCancellable* cancel_;
  std::thread thread_;
  // Used only on the listener's thread.
  GDBusConnection* session_bus_ = nullptr;
  GDBusConnection* system_bus_ = nullptr;
  std::vector<Subscription> subscriptions_;
  // -1 while no inhibitor is held.
  int inhibitor_ = -1;
};

}  // namespace

std::unique_ptr<DesktopLockSignals> listen_for_desktop_lock(OnDesktopLock on_lock) {
  return std::make_unique<GdbusListener>(std::move(on_lock));
}

}  // namespace tollvane::platform

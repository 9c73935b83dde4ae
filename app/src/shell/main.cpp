// tollvane: the desktop wallet window. Same command table, worker pool and
// watchers as tollvane-cli, behind a WebKitGTK page.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bridge.hpp"
#include "commands.hpp"
#include "config/dotenv.hpp"
#include "engine_trims.hpp"
#include "main_window.hpp"
#include "platform/no_core_dumps.hpp"
#include "wallet/activity_follower.hpp"
#include "wallet/auto_lock.hpp"
#include "wallet/inner.hpp"
#include "wallet/stick_watcher.hpp"
#include "worker_pool.hpp"

namespace {

using namespace tollvane;

struct Shell {
  std::shared_ptr<wallet::Inner> inner;
  shell::Bridge& bridge;
  bool automation;
  std::shared_ptr<wallet::UserActivity> activity = std::make_shared<wallet::UserActivity>();
  std::unique_ptr<platform::DesktopLockSignals> desktop_lock = nullptr;
  GtkWidget* window = nullptr;
};

// Every event from the display passes here on its way to GTK, including those
// for the page's pop-up menus and dialogs. Page script cannot make these, so
// it cannot keep the wallet unlocked.
void count_input(GdkEvent* event, gpointer activity) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
      static_cast<wallet::UserActivity*>(activity)->touch();
      break;
    default:
      break;
  }
  gtk_main_do_event(event);
}

// The start-up hook: runs once, after the window exists.
void started(Shell& shell) {
  const wallet::EmitWalletState wallet_state = [bridge = &shell.bridge] {
    bridge->emit("wallet-state");
  };
  gdk_event_handler_set(count_input, shell.activity.get(), nullptr);
  wallet::start_stick_watcher(shell.inner, wallet_state);
  wallet::start_idle_lock(shell.inner, shell.activity, wallet_state);
  shell.desktop_lock = wallet::start_desktop_lock(shell.inner, wallet_state);
  wallet::start_activity_follower([bridge = &shell.bridge] { bridge->emit("activity"); });
}

void activate(GtkApplication* app, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.window != nullptr) {
    gtk_window_present(GTK_WINDOW(shell.window));
    return;
  }
  shell.window = shell::build_main_window(app, shell.bridge, shell.automation);
  started(shell);
}

// Links open in the desktop's browser, over the window that asked; the
// wallet's own view never navigates.
Result<void> open_in_browser(const std::string& url) {
  auto* app = GTK_APPLICATION(g_application_get_default());
  GtkWindow* parent = app == nullptr ? nullptr : gtk_application_get_active_window(app);
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
    std::string message = error != nullptr ? error->message : "the desktop refused the address";
    g_clear_error(&error);
    return fail(message);
  }
  return {};
}

gboolean quit_on_signal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto guarded = platform::forbid_core_dumps(); !guarded) {
    std::fprintf(stderr, "tollvane: %s\n", guarded.error().message().c_str());
  }
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation" && !automation) {
      automation = true;
    } else {
      std::fputs("usage: tollvane [--automation]\n", stderr);
      return 2;
    }
  }

  config::load_startup_environment();
  // Either variable opens an inspector port through which page script can be
  // run; only a WebDriver run may have one. Cleared after the .env files so
  // they cannot bring it back.
  if (!automation) {
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  shell::trim_engine_before_start();
  auto inner = std::make_shared<wallet::Inner>();

  // WebKit keeps its own storage under the program name; keep it apart from
  // the wallet's data directory.
  g_set_prgname("tollvane");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs(
        "tollvane: cannot open a display. On a machine without one, run it under Xvfb:\n"
        "  xvfb-run -a build/app/tollvane\n",
        stderr);
    return 1;
  }
  // Held until exit: replies and events that arrive after the window has
  // closed then stay queued instead of running on the worker that sent them.
  g_main_context_acquire(nullptr);

  app::WorkerPool pool;
  app::CommandTable table(inner, pool, open_in_browser);
  // Never freed: the detached watcher thread may still emit while main returns.
  auto* bridge = new shell::Bridge(table);
  Shell shell{inner, *bridge, automation};

  // A WebDriver session needs a process of its own, not a running wallet.
  GtkApplication* app =
      gtk_application_new(shell::Identity::application_id,
                          automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &shell);
  g_unix_signal_add(SIGTERM, quit_on_signal, app);
  g_unix_signal_add(SIGINT, quit_on_signal, app);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  return status;
}

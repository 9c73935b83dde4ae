// The yardstick for the window's start-up cost: a bare WebKitGTK window of the
// same size loading the same page from disk, with a stand-in bridge that only
// notes the page's first call (printed as CLOCK_MONOTONIC nanoseconds) and
// answers every call with null. With --trim <name> (repeatable) it applies one
// of the window's engine trims, so each can be weighed alone.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine_trims.hpp"

namespace {

constexpr const char* kStandInBridge = R"JS(
window.tollvane = {
  invoke(command, args) {
    return window.webkit.messageHandlers.bench.postMessage({ cmd: command, args: args || {} });
  },
  listen() { return () => {}; },
};
)JS";

bool first_call_seen = false;

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (!first_call_seen) {
    first_call_seen = true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first-call %lld\n",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
  }
  JSCValue* value = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const tollvane::shell::EngineTrim*> trims;
  for (int i = 2; i + 1 < argc && std::string_view(argv[i]) == "--trim"; i += 2) {
    for (const auto& trim : tollvane::shell::engine_trims()) {
      if (trim.name == argv[i + 1]) trims.push_back(&trim);
    }
  }
  if (argc < 2 || argc != 2 + 2 * static_cast<int>(trims.size())) {
    std::fprintf(stderr, "usage: bare_webview <absolute path of index.html> [--trim <name>]...\n");
    return 2;
  }
  for (const auto* trim : trims) {
    if (trim->before_start != nullptr) trim->before_start();
  }
  g_set_prgname("tollvane-bench-bare");
  gtk_init(&argc, &argv);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kStandInBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 920, 800);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  for (const auto* trim : trims) {
    if (trim->apply == nullptr) continue;
    trim->apply(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)),
                webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const std::string uri = std::string("file://") + argv[1];
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

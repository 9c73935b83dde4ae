#pragma once
// Carries page calls to the command table and pushes backend events to the
// page. Lives for the whole process: replies and events still queued when the
// window closes refer to it.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "command_types.hpp"
#include "commands.hpp"

namespace tollvane::shell {

class Bridge {
 public:
  explicit Bridge(app::CommandTable& table) : table_(table) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Installs the bridge script and the message handler; main thread only.
  void attach(WebKitUserContentManager* content);

  // The view whose page may call; events go to it. Main thread only.
  void set_view(WebKitWebView* view);

  // Delivers `event` to the page's listeners, in order; callable from any thread.
  void emit(std::string event, tollvane::Json payload = nullptr);

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  void dispatch(const std::string& event, const tollvane::Json& payload);

  // Runs `fn` on the main loop: at once when called there, otherwise after
  // everything queued before it. The queue is ours and GLib only wakes the
  // loop, so each hand-off from a worker or the watcher goes through one
  // std::mutex, which ThreadSanitizer can follow (GLib's own locks are futexes
  // it cannot see).
  void on_main_loop(std::move_only_function<void()> fn);
  static gboolean drain(gpointer self);

  app::CommandTable& table_;
  WebKitWebView* view_ = nullptr;
  std::mutex queue_mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  bool wake_queued_ = false;  // a drain is scheduled
};

}  // namespace tollvane::shell

#pragma once
// Carries page calls to the command table and pushes backend events to the
// page. Lives for the whole process: replies and events still queued when the
// window closes refer to it.

#include <webkit2/webkit2.h>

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
  void emit(std::string event, app::Json payload = nullptr);

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  void dispatch(const std::string& event, const app::Json& payload);

  app::CommandTable& table_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace tollvane::shell

/*
 * Connects the page's scripts with the command table. A page message is checked for its origin,
 * decoded, and passed to the table; the reply then returns through on_main_loop, because WebKit
 * objects belong to the main thread. Events from emit take the same path and end as a script call
 * in the page. Other threads share just the queue and its wake flag, both guarded by queue_mutex_,
 * while view_ is touched on the main thread alone.
 */
#include "bridge.hpp"

#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "assets.hpp"
#include "base/secure.hpp"
#include "base/stack_wipe.hpp"
#include "bridge_request.hpp"
#include "bridge_script.hpp"

namespace tollvane::shell {

namespace {

// A reply the page awaits. WebKit objects are main-thread only, so it is
// answered and released there, whichever thread ran the command.
class PageReply {
 public:
  // Takes a reference on both objects, since the command may finish long after the message handler
  // has returned.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A copy would release the same two references a second time.
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply() { release(); }

  void send(const app::Reply& result) {
    if (reply_ == nullptr) return;
    if (result) {
      // Invalid UTF-8 is replaced, because the default handler would throw and leave the page
      // without an answer.
      std::string json = result->dump(-1, ' ', false, tollvane::Json::error_handler_t::replace);
      JSCValue* value = jsc_value_new_from_json(context_, json.c_str());
      // The text may contain a generated phrase, so it is wiped as soon as the value has been
      // built.
      secure_wipe(json.data(), json.size());
      if (value != nullptr) {
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
      } else {
        // Clears the parse failure so that it does not linger in the page's context.
        jsc_context_clear_exception(context_);
        webkit_script_message_reply_return_error_message(reply_, "bridge: unreadable result");
      }
    } else {
      webkit_script_message_reply_return_error_message(reply_, result.error().message().c_str());
    }
    // Releasing here makes a second send do nothing, as reply_ is now null.
    release();
  }

 private:
  void release() {
    if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
    if (context_ != nullptr) g_object_unref(context_);
    reply_ = nullptr;
    context_ = nullptr;
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

Result<BridgeRequest> read_message(JSCValue* message) {
  char* text = jsc_value_to_json(message, 0);
  if (text == nullptr) {
    jsc_context_clear_exception(jsc_value_get_context(message));
    return fail("bridge: a request must be an object with \"cmd\" and \"args\"");
  }
  // The text may hold a password or a phrase.
  auto request = decode_bridge_request(text);
  // The wipe must come before g_free, and it runs whether or not decoding succeeded.
  secure_wipe(text, std::strlen(text));
  g_free(text);
  return request;
}

}  // namespace

void Bridge::attach(WebKitUserContentManager* content) {
  const std::string world(kBridgeWorldName);
  // Kept in a local string because the table below and the handler registration use its character
  // pointer.
  const struct {
    std::string_view source;
    const char* world;
  } scripts[] = {{kRelayScript, world.c_str()}, {kBridgeScript, nullptr}};
  for (const auto& s : scripts) {
    const std::string source(s.source);
    // A script with a world name runs isolated from the page's scripts; a null name puts it in the
    // page's own world. Both run at document start, before the page's own code.
    WebKitUserScript* script =
        s.world != nullptr
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, s.world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // Registered in the bridge's world only: the page's own scripts and other
  // frames have no channel to post on.
  const std::string name(kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(),
                                                                         world.c_str());
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
}

void Bridge::set_view(WebKitWebView* view) {
  view_ = view;
  // Once the view is destroyed, later events are dropped and later calls refused instead of
  // reaching a dead pointer. The unary plus turns the lambda into the plain function pointer that
  // G_CALLBACK casts.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<Bridge*>(self)->view_ = nullptr;
                   }),
                   this);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Bridge*>(self)->handle(message, reply);
  wipe_stack_below();  // the request's frames held its password or phrase
  return TRUE;
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Checked for each message, since the view may have navigated since the last one.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  if (uri == nullptr || !is_app_uri(uri)) {
    webkit_script_message_reply_return_error_message(
        reply, "bridge: calls are accepted only from the application's own page");
    return;
  }
  auto request = read_message(message);
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, request.error().message().c_str());
    return;
  }
  auto page = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
  table_.call(request->command, request->args, [this, page](app::Reply result) mutable {
    // The page reply is moved, not copied, so the worker keeps no share of it and the WebKit
    // references are released on the main loop.
    on_main_loop([page = std::move(page), result = std::move(result)] {
      page->send(result);
      wipe_stack_below();  // writing a result (a generated phrase) as JSON
    });
  });
}

void Bridge::on_main_loop(std::move_only_function<void()> fn) {
  if (g_main_context_is_owner(nullptr)) {
    fn();
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    // Only the call that flips the flag from false to true schedules a wake-up. Three quick calls
    // from a worker thus queue three functions but add one idle source.
    wake = !std::exchange(wake_queued_, true);
  }
  if (wake) g_idle_add_full(G_PRIORITY_DEFAULT, drain, this, nullptr);
}

gboolean Bridge::drain(gpointer self) {
  auto& bridge = *static_cast<Bridge*>(self);
  std::deque<std::move_only_function<void()>> batch;
  {
    std::lock_guard lock(bridge.queue_mutex_);
    batch.swap(bridge.queue_);
  }
  // What arrives meanwhile waits for the next round of the loop, so a flood of
  // replies cannot keep the page's own messages waiting.
  for (auto& fn : batch) {
    fn();
    // Frees the captures of a finished function at once, rather than when the whole batch is done.
    fn = nullptr;
  }
  // The emptiness check and the flag reset share one lock with the push. A function queued before
  // the check keeps this source alive, and one queued after it sees the flag cleared and schedules
  // a new drain, so none is stranded.
  std::lock_guard lock(bridge.queue_mutex_);
  if (!bridge.queue_.empty()) return G_SOURCE_CONTINUE;
  bridge.wake_queued_ = false;
  return G_SOURCE_REMOVE;
}

void Bridge::emit(std::string event, tollvane::Json payload) {
  on_main_loop(
      [this, event = std::move(event), payload = std::move(payload)] { dispatch(event, payload); });
}

void Bridge::dispatch(const std::string& event, const tollvane::Json& payload) {
  if (view_ == nullptr) return;
  // Dumping the event name as JSON quotes and escapes it for use as a script literal. Event
  // wallet-state with the default payload gives the arguments ("wallet-state", null).
  const std::string script = "window." + std::string(kDispatcherName) + "(" +
                             tollvane::Json(event).dump() + ", " + payload.dump() + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tollvane::shell

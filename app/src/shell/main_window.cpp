/*
 * Builds the single GTK window around a WebKit view and ties that view to the bridge, the app's
 * own address scheme and the navigation policy. The order matters: the scheme and the bridge's
 * content manager are set up before the view is made, and settings, trims and the policy handler
 * are in place before the first load. In an automation run the same view is also handed to the
 * WebDriver session when it asks for one.
 */
#include "main_window.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "asset_scheme.hpp"
#include "assets.hpp"
#include "engine_trims.hpp"

namespace tollvane::shell {

namespace {

// Only our own pages load: links, redirects, frames and window.open elsewhere
// are dropped, and no second window is ever opened.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  // A response decision is not a navigation decision, so it must leave before the cast below;
  // FALSE hands it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A new-window request is refused even for an app address. TRUE tells WebKit that the decision
  // has been made here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !is_app_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, Identity::product);
  webkit_application_info_set_version(info, Identity::version[0], Identity::version[1],
                                      Identity::version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver's browsing context is our one window.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) -> WebKitWebView* {
                     return WEBKIT_WEB_VIEW(v);
                   }),
                   view);
}

}  // namespace

GtkWidget* build_main_window(GtkApplication* app, Bridge& bridge, bool automation) {
  WebKitWebContext* context = webkit_web_context_get_default();
  register_app_scheme(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge.attach(content);

  // These properties can be set only at construction, so automation has to be known by now.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "is-controlled-by-automation", automation, nullptr));
  // The view holds its own reference to the manager.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  apply_engine_trims(context, settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  bridge.set_view(WEBKIT_WEB_VIEW(view));

  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), Identity::title);
  gtk_window_set_role(GTK_WINDOW(window), Identity::label);
  gtk_widget_set_name(window, Identity::label);
  gtk_window_set_default_size(GTK_WINDOW(window), Identity::width, Identity::height);
  gtk_container_add(GTK_CONTAINER(window), view);

  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
    // Ending a WebDriver session closes the view; the window must go with it.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  }

  // Loading comes after all the wiring, so the first navigation already passes through
  // decide_policy.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(kStartPage).c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

}  // namespace tollvane::shell

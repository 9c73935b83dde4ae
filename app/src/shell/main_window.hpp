#pragma once
// The one application window: a web view on tollvane://app/index.html.

#include <gtk/gtk.h>

#include "bridge.hpp"

namespace tollvane::shell {

struct Identity {
  static constexpr const char* product = "Tollvane";
  static constexpr int version[3] = {TOLLVANE_VERSION_MAJOR, TOLLVANE_VERSION_MINOR,
                                     TOLLVANE_VERSION_PATCH};
  static constexpr const char* application_id = "com.brenmoor.keelbox";
  static constexpr const char* label = "main";
  static constexpr const char* title = "Tollvane";
  static constexpr int width = 920;
  static constexpr int height = 800;
};

// Builds, shows and returns the window. With `automation`, a WebDriver session
// may take control of its view.
GtkWidget* build_main_window(GtkApplication* app, Bridge& bridge, bool automation);

}  // namespace tollvane::shell

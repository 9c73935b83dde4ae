#pragma once
// Serves the embedded interface files under tollvane://app/.

#include <webkit2/webkit2.h>

namespace tollvane::shell {

void register_app_scheme(WebKitWebContext* context);

}  // namespace tollvane::shell

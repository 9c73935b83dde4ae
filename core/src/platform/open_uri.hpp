#pragma once
// Opening an address in the user's browser from a program without a window.

#include <string>

#include "base/error.hpp"

namespace tollvane::platform {

// Hands `url` to the desktop's opener (xdg-open), found on PATH, without a
// shell and with no standard stream or other descriptor of ours, so nothing
// it prints reaches our output. Does not wait for the browser; the opener is
// reaped in the background. Errors: "<opener>: <system message>" when it
// cannot be started.
[[nodiscard]] Result<void> open_uri_with_desktop(const std::string& url);

}  // namespace tollvane::platform

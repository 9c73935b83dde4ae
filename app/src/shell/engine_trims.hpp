#pragma once
// Web-engine settings that cut the window's memory without changing what the
// page shows or does. Each is its own entry so the start-up benchmark can
// weigh it alone on a bare window.

#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

namespace tollvane::shell {

struct EngineTrim {
  std::string_view name;
  // Run before the engine starts its processes, while the program has one
  // thread (the processes inherit the environment); may be null.
  void (*before_start)();
  // Run on the view's context and settings before the page loads; may be null.
  void (*apply)(WebKitWebContext* context, WebKitSettings* settings);
};

[[nodiscard]] std::span<const EngineTrim> engine_trims();

// Every trim's before_start.
void trim_engine_before_start();

// Every trim's apply.
void apply_engine_trims(WebKitWebContext* context, WebKitSettings* settings);

}  // namespace tollvane::shell

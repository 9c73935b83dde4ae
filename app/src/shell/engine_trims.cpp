#include "engine_trims.hpp"

#include <cstdlib>

namespace tollvane::shell {

std::span<const EngineTrim> engine_trims() {
  static constexpr EngineTrim trims[] = {
      // Software painting: no GL context, surfaces or compositor buffers for a
      // page of text and a few small transitions.
      {"software-painting", nullptr,
       [](WebKitWebContext*, WebKitSettings* settings) {
         webkit_settings_set_hardware_acceleration_policy(
             settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
       }},
      // One local page: the smallest memory and disk caches the engine offers.
      {"document-viewer-cache", nullptr,
       [](WebKitWebContext* context, WebKitSettings*) {
         webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
       }},
      // There is no going back to an earlier page to keep alive.
      {"no-page-cache", nullptr,
       [](WebKitWebContext*, WebKitSettings* settings) {
         webkit_settings_set_enable_page_cache(settings, FALSE);
       }},
      // The page's script runs on clicks and replies, where the interpreter is
      // quick enough; the JIT's code memory is the web process's largest
      // optional cost and the engine's largest attack surface.
      {"no-jit", [] { setenv("JSC_useJIT", "false", 1); }, nullptr},
  };
  return trims;
}

void trim_engine_before_start() {
  for (const auto& trim : engine_trims()) {
    if (trim.before_start != nullptr) trim.before_start();
  }
}

void apply_engine_trims(WebKitWebContext* context, WebKitSettings* settings) {
  for (const auto& trim : engine_trims()) {
    if (trim.apply != nullptr) trim.apply(context, settings);
  }
}

}  // namespace tollvane::shell

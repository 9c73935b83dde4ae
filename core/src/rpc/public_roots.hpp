#pragma once
// The public root certificates node connections trust, as PEM. They are
// compiled in from the Mozilla list at build time so a machine's own store,
// with whatever was added to it, never decides whom we talk to.

#include <string_view>

namespace tollvane::rpc {

extern const std::string_view kPublicRoots;

}  // namespace tollvane::rpc

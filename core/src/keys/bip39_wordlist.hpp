#pragma once

#include <array>
#include <string_view>

namespace tollvane::keys {

// The standard BIP-39 English list, in index order.
extern const std::array<std::string_view, 2048> kBip39English;

}  // namespace tollvane::keys

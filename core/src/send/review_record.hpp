#pragma once
// The review record the page shows, keys in their fixed order.

#include <string>
#include <vector>

#include "base/json.hpp"
#include "networks/network.hpp"

namespace tollvane::send {

struct ReviewText {
  std::string from{};
  std::string to{};
  std::string asset{};
  Json asset_address{};  // null for the native coin
  std::string amount{};
  std::string fee{};
  std::string fee_symbol{};
  std::vector<std::string> warnings{};
};

[[nodiscard]] Json review_record(const networks::Network& network, const ReviewText& text);

}  // namespace tollvane::send

#pragma once
// A message posted by the page's bridge script: {"cmd": <name>, "args": {…}}.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "command_types.hpp"

namespace tollvane::shell {

struct BridgeRequest {
  std::string command;
  tollvane::Json args;  // always an object
};

// Decodes the JSON text of one message. "args" may be left out (it is then
// {}); anything else that is not an object with a string "cmd" and an object
// "args" fails with a "bridge: …" message.
[[nodiscard]] Result<BridgeRequest> decode_bridge_request(std::string_view json_text);

}  // namespace tollvane::shell

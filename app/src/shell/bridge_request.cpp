/*
 * Turns the JSON text of one message into a command name and an argument object, checking from the
 * outside in and returning an error at the first mismatch instead of throwing.
 */
#include "bridge_request.hpp"

#include <utility>

namespace tollvane::shell {

Result<BridgeRequest> decode_bridge_request(std::string_view json_text) {
  tollvane::Json message = tollvane::Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return fail("bridge: a request must be an object with \"cmd\" and \"args\"");
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return fail("bridge: \"cmd\" must be a command name");
  }
  BridgeRequest request{cmd->get<std::string>(), tollvane::Json::object()};
  if (const auto args = message.find("args"); args != message.end()) {
    if (!args->is_object()) return fail("bridge: \"args\" must be an object");
    // message is local and not read again, so args can be moved.
    request.args = std::move(*args);
  }
  return request;
}

}  // namespace tollvane::shell

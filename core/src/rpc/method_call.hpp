#pragma once
// A JSON-RPC method and its params, built apart from sending so the request
// of each read can be checked without a node.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "rpc/rpc_call.hpp"

namespace tollvane::rpc {

struct MethodCall {
  std::string method;
  Json params;
};

[[nodiscard]] inline Result<Json> send(std::string_view url, const MethodCall& call) {
  return rpc_call(url, call.method, call.params);
}

}  // namespace tollvane::rpc

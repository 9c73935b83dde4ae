// Stand-in for the HTTP transport until it lands: every call fails.

#include "rpc/rpc_call.hpp"

namespace tollvane::rpc {

Result<Json> rpc_call(std::string_view, std::string_view, const Json&) {
  return fail("rpc unavailable");
}

}  // namespace tollvane::rpc

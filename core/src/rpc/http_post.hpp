#pragma once
// The HTTP side of a JSON-RPC call: one POST on a fresh libcurl handle, http
// and https only, TLS checked against the compiled-in public roots, and the
// reply body capped so a node cannot make us buffer without end.

#include <string>
#include <string_view>

namespace tollvane::rpc {

struct HttpExchange {
  enum class Outcome {
    kReply,         // a complete reply: `status` and `body`
    kNetworkError,  // the transfer failed; `detail` is libcurl's description
    kTooLarge,      // the body passed its cap and was not read further
  };
  Outcome outcome = Outcome::kReply;
  long status = 0;  // the last HTTP status received, 0 when none arrived
  std::string body;
  std::string detail;
};

// Bodies of statuses below 400 are read up to kMaxReplyBytes, bodies of error
// statuses up to kMaxErrorBodyBytes.
// Redirects stay on http or https, and a request made over https follows
// redirects over https only.
[[nodiscard]] HttpExchange post_json(const std::string& url, std::string_view body);

// For tests: PEM certificates trusted besides the built-in roots, so a test
// can run an https server of its own; empty trusts the built-in roots alone.
// Nothing outside the test programs calls it.
void trust_also_for_tests(std::string pem);

}  // namespace tollvane::rpc

#pragma once
// The HTTP side of JSON-RPC: POSTs over http and https only, TLS checked
// against the compiled-in public roots, and reply bodies capped so a node
// cannot make us buffer without end.
//
// One transport thread makes every transfer of the process. It keeps
// connections (HTTP/2 where the node offers it over TLS) and TLS sessions per
// endpoint across calls and commands, and runs the transfers of one call
// side by side, so the calling threads never share a connection themselves.

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Both views must outlive the call they are passed to.
struct HttpRequest {
  std::string_view url;
  std::string_view body;
};

// Bodies of statuses below 400 are read up to kMaxReplyBytes, bodies of error
// statuses up to kMaxErrorBodyBytes. Each transfer has the whole time limit.
// Redirects stay on http or https, and a request made over https follows
// redirects over https only.
[[nodiscard]] HttpExchange post_json(const std::string& url, std::string_view body);

// Every request at once; the exchanges come back in the order of the requests.
[[nodiscard]] std::vector<HttpExchange> post_json_all(std::span<const HttpRequest> requests);

// For tests: PEM certificates trusted besides the built-in roots, so a test
// can run an https server of its own; empty trusts the built-in roots alone.
// Nothing outside the test programs calls it.
void trust_also_for_tests(std::string pem);

}  // namespace tollvane::rpc

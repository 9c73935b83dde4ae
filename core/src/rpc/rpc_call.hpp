#pragma once
// One JSON-RPC 2.0 request over HTTP(S) POST. Every conversation with a node
// goes through here; callers decode the returned "result" themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "rpc/http_post.hpp"

namespace tollvane::rpc {

// Whole request, connect included.
inline constexpr long kTimeLimitMs = 20'000;
// Largest reply body read, success or error, after gzip decoding.
inline constexpr std::size_t kMaxReplyBytes = 16u << 20;
// Largest body of an HTTP error status that is still read for a JSON-RPC error.
inline constexpr std::size_t kMaxErrorBodyBytes = 10u << 20;
// Longest part of a node's error message (or error object) kept in the error.
inline constexpr std::size_t kMaxNodeDetailBytes = 2048;

// {"id":1,"jsonrpc":"2.0","method":...,"params":...}, compact.
[[nodiscard]] std::string request_body(std::string_view method, const Json& params);
// The same request as a value, with any id: one element of a batch.
[[nodiscard]] Json request_object(std::uint64_t id, std::string_view method, const Json& params);

// Sends one request to `url` and returns the reply's "result" (any JSON value,
// null included). Failures carry the messages of the transport contract:
// "<method>: network error (<detail>)", "<method>: HTTP <status>",
// "Failed to read JSON: <detail>", "<method>: <node's error>",
// "<method>: missing result", "<method>: reply larger than 16 MiB".
[[nodiscard]] Result<Json> rpc_call(std::string_view url, std::string_view method,
                                    const Json& params);

// How a call failed. `node_refused`: the node answered with a JSON-RPC error
// object under a status below 400, so it did not act on the request.
// Otherwise (time-out, network error, HTTP status, unreadable or incomplete
// reply) the request may have taken effect all the same: an error status with
// a JSON-RPC error body may come from a gateway that passed the request on.
// `node_error`: the JSON-RPC error object whenever the reply carried one,
// whatever the status, for callers that read the node's words.
struct CallFailure {
  Error error;
  bool node_refused = false;
  std::optional<Json> node_error{};
};

// rpc_call, telling a refusal from an outcome that cannot be known.
[[nodiscard]] std::expected<Json, CallFailure> rpc_exchange(std::string_view url,
                                                            std::string_view method,
                                                            const Json& params);

// Decodes a reply already received: `status` and `body` as the HTTP client
// returned them. Shared by rpc_call and the fuzz target.
[[nodiscard]] Result<Json> decode_reply(std::string_view method, long status,
                                        std::string_view body);
[[nodiscard]] std::expected<Json, CallFailure> decode_exchange_reply(std::string_view method,
                                                                     long status,
                                                                     std::string_view body);
// What one answer gives the call of `method`: a whole reply read as JSON, or
// one answer of a batch reply. Its "error" is the node's refusal, else its
// "result" is the result, else "<method>: missing result".
[[nodiscard]] std::expected<Json, CallFailure> decode_answer(std::string_view method, Json answer);
// What a transfer gives the call of `method` made on it alone.
[[nodiscard]] std::expected<Json, CallFailure> exchange_outcome(std::string_view method,
                                                                const HttpExchange& exchange);

}  // namespace tollvane::rpc

#pragma once
// Several JSON-RPC calls made together, so the reads behind one command cost
// about one round trip. Calls to one endpoint go out as one JSON-RPC batch,
// endpoints are asked side by side, and every call's outcome is the one
// rpc_exchange would give it alone, messages included. A node that does not
// answer a batch as one is asked each call alone, all at once.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "rpc/method_call.hpp"
#include "rpc/rpc_call.hpp"

namespace tollvane::rpc {

// Largest number of calls in one batch; more to one endpoint go out as
// several batches side by side.
inline constexpr std::size_t kMaxBatchCalls = 100;

struct Call {
  std::string url;
  MethodCall call;
};

using CallOutcome = std::expected<Json, CallFailure>;

// One outcome per call, in order.
[[nodiscard]] std::vector<CallOutcome> exchange_all(std::span<const Call> calls);

// The requests of `calls` as one JSON array, compact; the i-th has id i + 1.
[[nodiscard]] std::string batch_body(std::span<const MethodCall> calls);

// A complete reply to a batch of calls of `methods` (ids 1 to n in order).
// Answers are matched by id, in any order; answers with other ids, or that are
// not objects with an integer id, are ignored. A call whose id is answered
// once gets that answer decoded as a reply of its own; one never answered
// fails with "<method>: no answer in the node's batch reply", one answered
// more than once with "<method>: answered more than once in the node's batch
// reply". nullopt when the node did not answer as a batch: an error status, a
// body that is not a JSON array, or no call answered.
[[nodiscard]] std::optional<std::vector<CallOutcome>> decode_batch_reply(
    std::span<const std::string_view> methods, long status, std::string_view body);

// Calls gathered from several reads, made together by send(); each outcome is
// then taken once, by the index add() returned.
class CallSet {
 public:
  std::size_t add(std::string_view url, MethodCall call);
  // Makes every call added since the last send.
  void send();
  [[nodiscard]] Result<Json> take(std::size_t index);

 private:
  std::vector<Call> calls_;
  std::vector<std::optional<Result<Json>>> outcomes_;
  std::size_t sent_ = 0;
};

}  // namespace tollvane::rpc

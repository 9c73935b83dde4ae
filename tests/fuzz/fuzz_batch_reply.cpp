// A node's reply to a batch: the first byte picks the status and how many
// calls were asked, the rest is the body. The reply either asks for the calls
// to go alone (never for a good batch with an error status), or gives exactly
// one outcome per call: a result that can be copied and printed, or a message
// that names that call's method. Answers are matched by id, so reversing the
// answers of an array changes no outcome.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "rpc/batch_call.hpp"

namespace {

using tollvane::Json;
using tollvane::rpc::CallOutcome;

std::string show(const CallOutcome& outcome) {
  return outcome ? outcome->dump(-1, ' ', false, Json::error_handler_t::strict)
                 : "error " + outcome.error().error.message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr long kStatuses[] = {200, 204, 302, 400, 413, 429, 500, 503};
  static constexpr std::string_view kMethods[] = {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"};
  const long status = kStatuses[data[0] % std::size(kStatuses)];
  const std::size_t count = 1 + (data[0] >> 3) % std::size(kMethods);
  const std::vector<std::string_view> methods(kMethods, kMethods + count);
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto outcomes = tollvane::rpc::decode_batch_reply(methods, status, body);
  if (!outcomes) return 0;
  if (status >= 400 || outcomes->size() != count) std::abort();
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& outcome = (*outcomes)[i];
    if (!outcome && !outcome.error().error.message().starts_with(std::string(methods[i]) + ": ")) {
      std::abort();
    }
    shown.push_back(show(outcome));
  }

  Json reply = Json::parse(body, nullptr, false);
  if (!reply.is_array()) std::abort();
  std::reverse(reply.begin(), reply.end());
  const auto reversed = tollvane::rpc::decode_batch_reply(methods, status, reply.dump());
  if (!reversed || reversed->size() != count) std::abort();
  for (std::size_t i = 0; i < count; ++i) {
    if (show((*reversed)[i]) != shown[i]) std::abort();
  }
  return 0;
}

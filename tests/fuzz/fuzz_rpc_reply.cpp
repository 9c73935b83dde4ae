// A node's reply as the HTTP client hands it over: the first byte picks the
// status, the rest is the body. Any input must give a result or one of the
// transport's messages; error statuses never give a result; a parse failure
// never repeats the reply text; a result can be copied and printed.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "evm/send_evm.hpp"
#include "rpc/rpc_call.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr long kStatuses[] = {200, 204, 302, 400, 404, 429, 500, 503};
  const long status = kStatuses[data[0] % std::size(kStatuses)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  // As the answer to a handed-over transaction: an error status never reads
  // as a refusal, and a result is always taken.
  const auto exchanged = tollvane::rpc::decode_exchange_reply("m", status, body);
  const auto delivery = tollvane::evm::delivery_of(exchanged);
  if (status >= 400 && delivery.outcome == tollvane::rpc::Handover::refused) std::abort();
  if (exchanged && delivery.outcome != tollvane::rpc::Handover::sent) std::abort();
  const auto reply = tollvane::rpc::decode_reply("m", status, body);
  if (reply) {
    if (status >= 400) std::abort();
    const tollvane::Json copy = *reply;
    if (copy.dump(-1, ' ', false, tollvane::Json::error_handler_t::strict).empty()) std::abort();
    return 0;
  }
  const std::string message = reply.error().message();
  if (message.starts_with("Failed to read JSON: parse error at line ")) {
    if (status >= 400 || message.find("last read") != std::string::npos) std::abort();
  } else if (!message.starts_with("m: ") || message.size() == 3) {
    std::abort();
  }
  return 0;
}

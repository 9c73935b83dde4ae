// EVM node results holding quantities and data: the input as a JSON string
// and, when it parses, as a JSON value. Any shape gives a value or a message,
// and a decoded value written back as a param decodes to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "evm/abi.hpp"
#include "evm/replies.hpp"

namespace {

using tollvane::Json;
namespace evm = tollvane::evm;

void check_quantity(const Json& result) {
  auto value = evm::decode_quantity(result);
  if (!value) {
    if (value.error().message().empty()) std::abort();
    return;
  }
  auto again = evm::decode_quantity(Json(evm::quantity_param(*value)));
  if (!again || *again != *value) std::abort();
}

void check_data(const Json& result) {
  auto bytes = evm::decode_data(result);
  if (!bytes) {
    if (bytes.error().message().empty()) std::abort();
    return;
  }
  auto again = evm::decode_data(Json(evm::data_param(*bytes)));
  if (!again || *again != *bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_quantity(Json(text));
  check_data(Json(text));

  const Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return 0;
  check_quantity(parsed);
  check_data(parsed);
  auto fee = evm::decode_base_fee(parsed);
  if (!fee && fee.error().message().empty()) std::abort();
  return 0;
}

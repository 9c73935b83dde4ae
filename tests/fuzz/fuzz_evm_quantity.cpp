// EVM node results holding quantities and data: the input as a JSON string
// and, when it parses, as a JSON value. Any shape gives a value or a message,
// and a decoded value written back as a param decodes to itself. A receipt's
// L1 fee only ever adds to what its gas cost.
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

void check_receipt(const Json& result) {
  auto receipt = evm::decode_receipt(result);
  if (!receipt) {
    if (receipt.error().message() != "bad transaction receipt") std::abort();
    return;
  }
  if (!*receipt) {
    if (!result.is_null()) std::abort();
    return;
  }
  if (!result.contains("l1Fee")) return;
  Json gas_only = result;
  gas_only.erase("l1Fee");
  auto without = evm::decode_receipt(gas_only);
  if (!without || !*without || (*without)->fee_paid > (*receipt)->fee_paid ||
      (*without)->succeeded != (*receipt)->succeeded || (*without)->block != (*receipt)->block) {
    std::abort();
  }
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
  check_receipt(parsed);
  return 0;
}

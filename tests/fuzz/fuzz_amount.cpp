// Amount text from the send form: any bytes must give a value or a message,
// and a parsed value must format back to text that parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "amount/amount.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t decimals = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto value = tollvane::amount::parse_amount(text, decimals);
  if (!value) {
    if (value.error().message().empty()) std::abort();
    return 0;
  }
  auto again =
      tollvane::amount::parse_amount(tollvane::amount::format_amount(*value, decimals), decimals);
  if (!again || *again != *value) std::abort();
  return 0;
}

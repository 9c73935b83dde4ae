// parse_sol_address on arbitrary bytes: no crash, and a parsed key survives a
// base58 round trip.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/address.hpp"
#include "keys/base58.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tollvane::keys::parse_sol_address(text);
  if (!parsed) return 0;
  auto again = tollvane::keys::parse_sol_address(tollvane::keys::to_base58(*parsed));
  if (!again || *again != *parsed) std::abort();
  return 0;
}

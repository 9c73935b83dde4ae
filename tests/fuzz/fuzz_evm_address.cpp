// parse_evm_address on arbitrary bytes: no crash, and the EIP-55 text of a
// parsed address parses back to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tollvane::keys::parse_evm_address(text);
  if (!parsed) return 0;
  auto again = tollvane::keys::parse_evm_address(tollvane::keys::checksum_address(*parsed));
  if (!again || *again != *parsed) std::abort();
  return 0;
}

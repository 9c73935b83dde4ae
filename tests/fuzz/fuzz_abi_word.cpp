// Returned call data read as a 32-byte word and as decimals(): a value or a
// message, and decimals agree with the word they come from.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "evm/abi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto word = tollvane::evm::decode_word(bytes);
  auto decimals = tollvane::evm::decode_decimals(bytes);
  if (word.has_value() !=
      (size >= 32 && std::all_of(data, data + 16, [](auto b) { return b == 0; }))) {
    std::abort();
  }
  if (decimals && (!word || *word != *decimals)) std::abort();
  if (!decimals && word && *word <= 255) std::abort();
  return 0;
}

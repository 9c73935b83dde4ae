/*
 * Converts bytes to and from padded base64 through libsodium.
 */
#include "solana/base64.hpp"

#include <sodium.h>

namespace tollvane::solana {

std::string to_base64(std::span<const std::uint8_t> bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

Result<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Rounds up to whole groups: "YWI=" gets 6 bytes, and the 2 decoded ones remain after the
  // resize.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  const char* end = nullptr;
  // With `end` given, libsodium stops at a stray character without failing, so the end is compared
  // too.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("not base64");
  }
  out.resize(size);
  return out;
}

}  // namespace tollvane::solana

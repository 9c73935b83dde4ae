/*
 * Derives EVM addresses from secret keys, writes them in checksummed form, and parses EVM and
 * Solana addresses typed by a user. Parsing an EVM address decodes the digits first, then rebuilds
 * the checksummed text from the bytes and compares it with the input. Solana text goes through the
 * base58 decoder and must give exactly 32 bytes.
 */
#include "keys/address.hpp"

#include <secp256k1.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/hex.hpp"
#include "base/unicode.hpp"
#include "keys/base58.hpp"
#include "keys/keccak.hpp"
#include "keys/secp256k1_context.hpp"

namespace tollvane::keys {
namespace {

constexpr std::size_t kEvmDigits = 40;

bool is_upper(char c) noexcept {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) noexcept {
  return c >= 'a' && c <= 'z';
}

}  // namespace

EvmAddress evm_address_of(const Secret<32>& private_key) noexcept {
  const auto* ctx = secp256k1_ctx();
  secp256k1_pubkey pub;
  std::array<std::uint8_t, 65> point;
  std::size_t len = point.size();
  // Key creation fails for zero or a value at or above the curve order. The function is noexcept
  // and returns no error, so it aborts rather than hand out a wrong address.
  if (!secp256k1_ec_pubkey_create(ctx, &pub, private_key.data()) ||
      !secp256k1_ec_pubkey_serialize(ctx, point.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED)) {
    std::fputs("evm_address_of: invalid secp256k1 secret key\n", stderr);
    std::abort();
  }
  // The uncompressed form is a 0x04 marker, then X and Y of 32 bytes each; the marker is not
  // hashed.
  const auto digest = keccak256(std::span(point).subspan(1));
  EvmAddress out;
  std::copy(digest.end() - out.size(), digest.end(), out.begin());
  return out;
}

std::string checksum_address(std::span<const std::uint8_t, 20> address) {
  std::string digits = to_hex(address);
  // EIP-55 hashes the 40 lower-case ASCII digits without "0x", not the 20 address bytes.
  const auto digest =
      keccak256(std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()));
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Digit i is paired with hex digit i of the digest: digits 0 and 1 use the high and low half
    // of digest byte 0.
    const unsigned nibble = i % 2 == 0 ? digest[i / 2] >> 4 : digest[i / 2] & 0x0f;
    if (is_lower(digits[i]) && nibble >= 8) digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
  }
  return "0x" + digits;
}

Result<EvmAddress> parse_evm_address(std::string_view text) {
  text = trim_white_space(text);
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  if (text.size() != kEvmDigits) return fail("EVM address must be 40 hex characters");
  EvmAddress out;
  if (!is_hex_digits(text) || !from_hex_exact(text, out)) {
    return fail("EVM address is not valid hex");
  }
  // Text in a single case carries no checksum and is accepted as it stands.
  const bool mixed = std::any_of(text.begin(), text.end(), is_upper) &&
                     std::any_of(text.begin(), text.end(), is_lower);
  if (mixed && std::string_view(checksum_address(out)).substr(2) != text) {
    return fail("EVM address checksum mismatch (possible typo)");
  }
  return out;
}

Result<SolAddress> parse_sol_address(std::string_view text) {
  SolAddress out;
  auto bytes = from_base58(trim_white_space(text), out.size());
  if (!bytes) {
    if (bytes.error() == Base58Error::bad_character) {
      return fail("Solana address is not valid base58");
    }
    return fail("Solana address must be 32 bytes");
  }
  // The decoder only limits the length from above: "1" decodes to a single zero byte and is
  // refused here.
  if (bytes->size() != out.size()) return fail("Solana address must be 32 bytes");
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace tollvane::keys

/*
 * Parses a derivation path and walks it from a seed to a private key. The whole path is parsed
 * before any key is made; then the master node is hashed from the seed and replaced level by level
 * by its child. Each node is a key and a chain code, and both are needed for the next step.
 * Derivation stops at the first invalid key.
 */
#include "keys/bip32.hpp"

#include <string>

#include "keys/secp256k1_context.hpp"

namespace tollvane::keys {
namespace {

constexpr std::string_view kMasterHmacKey = "Bitcoin seed";

std::span<const std::uint8_t> as_bytes(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads one level after "m"; position is used only in messages and counts from 1.
Result<std::uint32_t> parse_level(std::string_view level, std::size_t position) {
  const std::string where = "level " + std::to_string(position);
  std::uint32_t hardened = 0;
  if (!level.empty() && level.back() == '\'') {
    hardened = kHardened;
    level.remove_suffix(1);
  }
  if (level.empty()) return fail(where + " has no index");
  std::uint64_t value = 0;
  for (char c : level) {
    if (c < '0' || c > '9') return fail(where + " is not a decimal index");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value stays far below the 64-bit limit even for a very long run
    // of digits.
    if (value >= kHardened) return fail(where + " index is not below 2^31");
  }
  // The top bit marks hardening: "44'" becomes 0x8000002c.
  return static_cast<std::uint32_t>(value) | hardened;
}

// Replaces node by its child. After a failure node must not be used, as the key may already be
// overwritten.
Result<void> derive_child(ExtendedKey& node, std::uint32_t index) {
  const auto* ctx = secp256k1_ctx();
  const auto index_be = index_bytes(index);
  ExtendedKey child;
  if (index & kHardened) {
    // A hardened child hashes the private key, padded with one zero byte to the 33 bytes of a
    // compressed public key, so it cannot be derived from public data.
    const std::uint8_t zero = 0;
    child =
        hmac_sha512_split(node.chain_code.span(), {std::span(&zero, 1), node.key.span(), index_be});
  } else {
    secp256k1_pubkey pub;
    std::array<std::uint8_t, 33> compressed;
    std::size_t len = compressed.size();
    if (!secp256k1_ec_pubkey_create(ctx, &pub, node.key.data()) ||
        !secp256k1_ec_pubkey_serialize(ctx, compressed.data(), &len, &pub,
                                       SECP256K1_EC_COMPRESSED)) {
      return fail("invalid parent key");
    }
    child = hmac_sha512_split(node.chain_code.span(), {compressed, index_be});
    // Together with the chain code it reveals every non-hardened child's public key.
    secure_wipe(compressed.data(), compressed.size());
    secure_wipe(&pub, sizeof pub);
  }
  // child key = IL + parent key (mod n); fails when IL >= n or the sum is zero.
  if (!secp256k1_ec_seckey_tweak_add(ctx, node.key.data(), child.key.data())) {
    return fail("invalid child key at index " + std::to_string(index));
  }
  // The old chain code keyed the HMAC above, so it may be replaced only now.
  node.chain_code = std::move(child.chain_code);
  return {};
}

}  // namespace

Result<std::vector<std::uint32_t>> parse_derivation_path(std::string_view text) {
  std::vector<std::uint32_t> path;
  std::size_t position = 0;
  for (;;) {
    const std::size_t slash = text.find('/');
    // Without a slash the length is npos and the level is the rest of the text. A trailing slash
    // leaves an empty level: "m/" fails with "level 1 has no index".
    const std::string_view level = text.substr(0, slash);
    if (position == 0) {
      if (level != "m") return fail("path must start with \"m\"");
    } else {
      auto index = parse_level(level, position);
      if (!index) return fail(std::move(index).error());
      path.push_back(*index);
    }
    // Plain "m" returns an empty path, which stands for the master node itself.
    if (slash == std::string_view::npos) return path;
    text.remove_prefix(slash + 1);
    ++position;
  }
}

Result<ExtendedKey> derive_path(std::span<const std::uint8_t> seed, std::string_view path) {
  auto levels = parse_derivation_path(path);
  if (!levels) return fail(std::move(levels).error().context("bad path"));

  ExtendedKey node = hmac_sha512_split(as_bytes(kMasterHmacKey), {seed});
  // The left half of the HMAC is a usable key only when it is neither zero nor at or above the
  // curve order.
  if (!secp256k1_ec_seckey_verify(secp256k1_ctx(), node.key.data())) {
    return fail(Error("invalid master key").context("derive"));
  }
  for (std::uint32_t index : *levels) {
    if (auto ok = derive_child(node, index); !ok) {
      return fail(std::move(ok).error().context("derive"));
    }
  }
  return node;
}

Result<Secret<32>> derive_evm_key(std::span<const std::uint8_t, 64> seed, std::uint32_t index) {
  // The index is not hardened, so 2^31 or more is refused by the parser as level 5.
  auto node = derive_path(seed, "m/44'/60'/0'/0/" + std::to_string(index));
  if (!node) return fail(std::move(node).error());
  return std::move(node->key);
}

}  // namespace tollvane::keys

/*
 * Finds Solana addresses that no key pair can own, by hashing seeds with a program id until the
 * result is not a curve point. The search adds a one-byte bump seed to the caller's seeds and
 * tries one hash per bump, and the curve test accepts or rejects each hash. That test works on
 * OpenSSL big numbers, freed by the small deleters below. An associated token address is the same
 * search with three seeds in a fixed order.
 */
#include "solana/program_address.hpp"

#include <openssl/bn.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "solana/programs.hpp"

namespace tollvane::solana {
namespace {

constexpr std::string_view kMarker = "ProgramDerivedAddress";
constexpr std::size_t kMaxSeeds = 16;
constexpr std::size_t kMaxSeedBytes = 32;

struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() {
  return Bn(BN_new());
}

// BN_dec2bn allocates the number itself when given a null pointer, so the result is wrapped to be
// freed.
Bn bn_dec(const char* text) {
  BIGNUM* n = nullptr;
  BN_dec2bn(&n, text);
  return Bn(n);
}

}  // namespace

bool is_on_curve(const keys::SolAddress& bytes) {
  // x² = (y² − 1) / (d·y² + 1) over p = 2^255 − 19 must have a root: u = 0,
  // or u/v a square (Euler's criterion). v is never 0, −1/d being no square.
  static const Bn p =
      bn_dec("57896044618658097711785492504343953926634992332820282019728792003956564819949");
  // The Ed25519 curve constant, −121665/121666 mod p.
  static const Bn d =
      bn_dec("37095705934669439343138083508754565189542113879843219016388785533085940283555");
  static const Bn half = [] {
    Bn h = bn();
    BN_rshift1(h.get(), p.get());  // (p − 1) / 2, p being odd
    return h;
  }();
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  keys::SolAddress le = bytes;
  // The encoding is little-endian, so the sign bit sits in the last byte. It is cleared before the
  // reversal, which moves that byte to the front for the big-endian BN_bin2bn.
  le[31] &= 0x7f;
  std::ranges::reverse(le);
  Bn y(BN_bin2bn(le.data(), static_cast<int>(le.size()), nullptr));
  Bn y2 = bn(), u = bn(), v = bn(), w = bn(), e = bn();
  // y can exceed p, up to 2^255 − 1, and is reduced here: y = p + 1 counts as y = 1.
  BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get());
  BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get());
  // Zero needs its own exit: x = 0 is a root, but the power below would give 0, not 1.
  if (BN_is_zero(u.get())) return true;
  BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get());
  BN_mod_inverse(w.get(), v.get(), p.get(), ctx.get());
  BN_mod_mul(w.get(), w.get(), u.get(), p.get(), ctx.get());
  // For a nonzero w = u/v this power is 1 if w is a square and p − 1 if it is not.
  BN_mod_exp(e.get(), w.get(), half.get(), p.get(), ctx.get());
  return BN_is_one(e.get());
}

// Seeds are hashed back to back without lengths, so {1, 2}, {3} and {1}, {2, 3} give the same
// address.
std::optional<keys::SolAddress> create_program_address(std::span<const Seed> seeds,
                                                       const keys::SolAddress& program) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (const Seed& seed : seeds) crypto_hash_sha256_update(&state, seed.data(), seed.size());
  crypto_hash_sha256_update(&state, program.data(), program.size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kMarker.data()),
                            kMarker.size());
  keys::SolAddress address{};
  crypto_hash_sha256_final(&state, address.data());
  if (is_on_curve(address)) return std::nullopt;
  return address;
}

Result<ProgramAddress> find_program_address(std::span<const Seed> seeds,
                                            const keys::SolAddress& program) {
  // The bump takes the sixteenth place, so 15 caller seeds pass and 16 fail.
  if (seeds.size() >= kMaxSeeds ||
      std::ranges::any_of(seeds, [](const Seed& s) { return s.size() > kMaxSeedBytes; })) {
    return fail("too many or too long seeds for a program address");
  }
  std::vector<Seed> with_bump(seeds.begin(), seeds.end());
  std::uint8_t bump = 255;
  // This seed is a view of `bump`, so assigning `bump` in the loop changes what is hashed without
  // touching the vector.
  with_bump.emplace_back(&bump, 1);
  // The counter is an int because an unsigned byte would wrap from 0 to 255 and never end the
  // loop.
  for (int b = 255; b >= 0; --b) {
    bump = static_cast<std::uint8_t>(b);
    if (auto address = create_program_address(with_bump, program)) {
      return ProgramAddress{.address = *address, .bump = bump};
    }
  }
  return fail("no program address found");
}

keys::SolAddress associated_token_address(const keys::SolAddress& owner,
                                          const keys::SolAddress& mint,
                                          const keys::SolAddress& token_program) {
  // The order is part of the address: swapping two seeds names a different account.
  const Seed seeds[] = {owner, token_program, mint};
  // Three 32-byte seeds always fit, and an off-curve bump is all but certain.
  return find_program_address(seeds, program_key(kAssociatedTokenProgram)).value().address;
}

}  // namespace tollvane::solana

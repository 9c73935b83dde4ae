/*
 * Absorbs the input 136 bytes at a time into a state of 25 64-bit lanes and reads the digest from
 * the first four. keccak256 XORs each full block into the first 17 lanes through absorb_block,
 * which then runs the 24-round permutation. What is left, even nothing, goes into one padded final
 * block, so at least one permutation runs for every input.
 */
#include "keys/keccak.hpp"

#include <bit>
#include <cstddef>

#include "base/secure.hpp"

namespace tollvane::keys {
namespace {

constexpr std::size_t kRate = 136;  // (1600 - 2 * 256) / 8

constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rotation offsets and lane order of the combined rho and pi steps.
constexpr std::array<int, 24> kRho = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                      27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr std::array<int, 24> kPi = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                     15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

void keccak_f1600(std::array<std::uint64_t, 25>& a) noexcept {
  for (std::uint64_t rc : kRoundConstants) {
    std::uint64_t c[5];
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      const std::uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    // These 24 moves form one cycle through the lanes other than a[0], done in place. Each lane is
    // saved in next before it is overwritten: a[10] receives the old a[1] rotated by 1, then a[7]
    // receives the old a[10] rotated by 3.
    std::uint64_t carry = a[1];
    for (int i = 0; i < 24; ++i) {
      const std::uint64_t next = a[kPi[i]];
      a[kPi[i]] = std::rotl(carry, kRho[i]);
      carry = next;
    }
    for (int y = 0; y < 25; y += 5) {
      // The row is copied first because each output lane needs the unmodified values of its two
      // right-hand neighbours.
      for (int x = 0; x < 5; ++x) c[x] = a[y + x];
      for (int x = 0; x < 5; ++x) a[y + x] = c[x] ^ (~c[(x + 1) % 5] & c[(x + 2) % 5]);
    }
    a[0] ^= rc;
  }
}

// Lanes are little-endian whatever the host order.
void absorb_block(std::array<std::uint64_t, 25>& state, const std::uint8_t* block) noexcept {
  for (std::size_t i = 0; i < kRate / 8; ++i) {
    std::uint64_t lane = 0;
    for (int b = 7; b >= 0; --b) lane = lane << 8 | block[8 * i + static_cast<std::size_t>(b)];
    state[i] ^= lane;
  }
  keccak_f1600(state);
}

}  // namespace

std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data) noexcept {
  std::array<std::uint64_t, 25> state{};
  while (data.size() >= kRate) {
    absorb_block(state, data.data());
    data = data.subspan(kRate);
  }
  // Wiped below: callers may hash secret material.
  std::array<std::uint8_t, kRate> last{};
  std::copy(data.begin(), data.end(), last.begin());
  // Fewer than 136 bytes remain here, so the index is in range. With 135 left, both padding bits
  // land in last[135] and must combine to 0x81, hence XOR rather than assignment.
  last[data.size()] ^= 0x01;
  last[kRate - 1] ^= 0x80;
  absorb_block(state, last.data());

  std::array<std::uint8_t, 32> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Lanes are written low byte first: out[9] is bits 8 to 15 of state[1].
    out[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
  }
  secure_wipe(last.data(), last.size());
  secure_wipe(state.data(), sizeof state);
  return out;
}

}  // namespace tollvane::keys

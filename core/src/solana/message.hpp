#pragma once
// Legacy transaction messages built from instructions: the account list with
// its header, the recent blockhash and the compiled instructions, and the
// wire form with its signatures.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "keys/address.hpp"
#include "solana/decoders.hpp"

namespace tollvane::solana {

struct AccountRef {
  keys::SolAddress key{};
  bool signer = false;
  bool writable = false;
};

struct Instruction {
  keys::SolAddress program{};
  std::vector<AccountRef> accounts{};
  std::vector<std::uint8_t> data{};
};

// `payer` signs first and pays the fee. Each key appears once, with the
// widest rights any instruction asks for it, in the order the runtime needs:
// writable signers, read-only signers, writable and then read-only others;
// within a group in order of first use, the payer first of all.
[[nodiscard]] std::vector<std::uint8_t> compile_message(const keys::SolAddress& payer,
                                                        std::span<const Instruction> instructions,
                                                        const Blockhash& recent_blockhash);

// compact-u16 count of signatures, the signatures, then the message.
[[nodiscard]] std::vector<std::uint8_t> wire_transaction(
    std::span<const std::array<std::uint8_t, 64>> signatures,
    std::span<const std::uint8_t> message);

}  // namespace tollvane::solana

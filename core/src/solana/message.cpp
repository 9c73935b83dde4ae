/*
 * Serializes instructions into a legacy Solana message and puts signatures in front of it.
 * Compiling first gathers the accounts of all instructions into one list, then sorts it by rights,
 * and only then writes the instructions, since they refer to accounts by position in the sorted
 * list.
 */
#include "solana/message.hpp"

#include <algorithm>
#include <cassert>

namespace tollvane::solana {
namespace {

// compact-u16: seven bits a byte, low first, the top bit saying more follow.
void put_compact(std::vector<std::uint8_t>& out, std::size_t value) {
  // 300 is written as 0xAC 0x02. The loop body runs at least once, so 0 still takes one byte.
  assert(value <= 0xffff);
  do {
    std::uint8_t byte = value & 0x7f;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
}

void put(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The header holds only counts, so a key's rights follow from its position; this number sets that
// order.
int group_of(const AccountRef& a) {
  if (a.signer) return a.writable ? 0 : 1;
  return a.writable ? 2 : 3;
}

}  // namespace

std::vector<std::uint8_t> compile_message(const keys::SolAddress& payer,
                                          std::span<const Instruction> instructions,
                                          const Blockhash& recent_blockhash) {
  std::vector<AccountRef> keys{{.key = payer, .signer = true, .writable = true}};
  const auto merge = [&](const AccountRef& ref) {
    auto found = std::ranges::find(keys, ref.key, &AccountRef::key);
    if (found == keys.end()) {
      keys.push_back(ref);
      return;
    }
    // Rights are only ever added, so merging a program as read-only takes nothing from a key
    // already listed as writable.
    found->signer |= ref.signer;
    found->writable |= ref.writable;
  };
  for (const auto& instruction : instructions) {
    for (const auto& account : instruction.accounts) merge(account);
    merge({.key = instruction.program, .signer = false, .writable = false});
  }
  // Must be stable: the payer was inserted first and has to stay at index 0.
  std::ranges::stable_sort(keys, {}, group_of);

  const auto count = [&](auto predicate) {
    return static_cast<std::uint8_t>(std::ranges::count_if(keys, predicate));
  };
  const auto index_of = [&](const keys::SolAddress& key) {
    return static_cast<std::uint8_t>(std::ranges::find(keys, key, &AccountRef::key) - keys.begin());
  };
  // Account indexes are single bytes, so 255 is the highest position.
  assert(keys.size() <= 256);

  std::vector<std::uint8_t> out;
  out.push_back(count([](const AccountRef& a) { return a.signer; }));
  out.push_back(count([](const AccountRef& a) { return a.signer && !a.writable; }));
  out.push_back(count([](const AccountRef& a) { return !a.signer && !a.writable; }));
  put_compact(out, keys.size());
  for (const auto& account : keys) put(out, account.key);
  put(out, recent_blockhash);
  put_compact(out, instructions.size());
  for (const auto& instruction : instructions) {
    out.push_back(index_of(instruction.program));
    put_compact(out, instruction.accounts.size());
    for (const auto& account : instruction.accounts) out.push_back(index_of(account.key));
    put_compact(out, instruction.data.size());
    put(out, instruction.data);
  }
  return out;
}

// Signatures must come in the order of the signer keys at the front of the message; that order is
// not checked here.
std::vector<std::uint8_t> wire_transaction(std::span<const std::array<std::uint8_t, 64>> signatures,
                                           std::span<const std::uint8_t> message) {
  std::vector<std::uint8_t> out;
  put_compact(out, signatures.size());
  for (const auto& signature : signatures) put(out, signature);
  put(out, message);
  return out;
}

}  // namespace tollvane::solana

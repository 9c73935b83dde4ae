#include "solana/transfer_message.hpp"

#include <algorithm>

namespace tollvane::solana {
namespace {

constexpr std::uint32_t kSystemTransfer = 2;  // SystemInstruction::Transfer
static_assert(kTransferMessageSize == 4 + 4 * 32 + 6 + 4 + 8);
static_assert(kTransferTransactionSize == 1 + 64 + kTransferMessageSize);

template <typename Out>
Out put(Out out, std::span<const std::uint8_t> bytes) {
  return std::copy(bytes.begin(), bytes.end(), out);
}

template <typename Out>
Out put_le(Out out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) *out++ = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

}  // namespace

TransferMessage transfer_message(const keys::SolAddress& from, const keys::SolAddress& to,
                                 std::uint64_t lamports,
                                 const Blockhash& recent_blockhash) noexcept {
  // Header: one signer (the sender, writable), one read-only unsigned key (the
  // System Program); then the three keys, the sender first as fee payer.
  constexpr std::uint8_t kHeader[] = {1, 0, 1, 3};
  // One instruction: program key 2, accounts [0 (from), 1 (to)], 12 data bytes.
  constexpr std::uint8_t kInstruction[] = {1, 2, 2, 0, 1, 12};
  const std::array<std::uint8_t, 32> system_program{};

  TransferMessage message{};
  auto out = put(message.begin(), kHeader);
  out = put(out, from);
  out = put(out, to);
  out = put(out, system_program);
  out = put(out, recent_blockhash);
  out = put(out, kInstruction);
  out = put_le(out, kSystemTransfer, 4);
  put_le(out, lamports, 8);
  return message;
}

TransferTransaction transfer_transaction(std::span<const std::uint8_t, 64> signature,
                                         const TransferMessage& message) noexcept {
  TransferTransaction transaction{};
  transaction[0] = 1;
  put(put(transaction.begin() + 1, signature), message);
  return transaction;
}

}  // namespace tollvane::solana

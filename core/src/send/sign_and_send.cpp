#include "send/sign_and_send.hpp"

#include <utility>

#include "evm/send_evm.hpp"

namespace tollvane::send {

Result<SentTransaction> sign_and_send(const PendingSend& pending,
                                      std::span<const std::uint8_t, 64> seed) {
  const auto* evm_transfer = std::get_if<evm::EvmTransfer>(&pending.transfer);
  auto id = evm_transfer != nullptr
                ? evm::send_evm(pending.network, pending.account, *evm_transfer, seed)
                : solana::send_solana(pending.network, pending.account, pending.from_text,
                                      std::get<solana::SolanaTransfer>(pending.transfer), seed);
  if (!id) return fail(std::move(id).error());
  std::string explorer_url = networks::explorer_tx_url(pending.network, *id);
  return SentTransaction{.hash = std::move(*id), .explorer_url = std::move(explorer_url)};
}

}  // namespace tollvane::send

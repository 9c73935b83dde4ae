#include "send/confirm.hpp"

#include <optional>

#include "base/secure.hpp"
#include "evm/transaction.hpp"
#include "solana/transfer.hpp"
#include "stick/key_file_store.hpp"
#include "wallet/inner.hpp"

namespace tollvane::send {

Result<SentTransaction> confirm_send(wallet::Inner& inner, std::uint64_t id, const Clock& now) {
  const std::optional<PendingSend> pending = inner.take_pending();
  if (!pending) return fail("Nothing to confirm");
  if (pending->id != id) return fail("This review is out of date. Prepare the transaction again.");
  if (now() - pending->created > kReviewLifetime) {
    return fail("Review expired (fees/nonce may have changed). Prepare it again.");
  }

  // The stick check and the seed copy happen under the session lock; the
  // network and the signing happen after it is released.
  std::optional<Secret<64>> seed;
  auto refused = inner.with_session([&](std::optional<wallet::Session>& session) -> const char* {
    if (!session) return "Signing is locked. Plug in your USB and unlock.";
    if (!stick::paired_stick_present(session->wallet_id)) return "Paired USB is not connected.";
    seed.emplace(session->seed.copy());
    return nullptr;
  });
  if (refused != nullptr) return fail(refused);

  const std::span<const std::uint8_t, 64> seed_bytes = seed->span();
  auto sent = std::holds_alternative<EvmTransfer>(pending->transfer)
                  ? evm::send_evm(*pending, seed_bytes)
                  : solana::send_solana(*pending, seed_bytes);
  seed.reset();  // wiped by Secret's destructor
  return sent;
}

}  // namespace tollvane::send

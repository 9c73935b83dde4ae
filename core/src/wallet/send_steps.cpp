/*
 * Turns a transfer request into a stored review, and that review into one signed transaction. Both
 * prepare functions check the vault, build a review and hand it to store_review, which leaves one
 * pending send in Inner and returns its id with the text to show. confirm_send takes that pending
 * send out again, checks its id and age, then checks the session and the stick before signing.
 * Inner carries the state between the two steps, so a confirm works only after a prepare and only
 * with the latest id.
 */
#include "wallet/send_steps.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "activity/activity.hpp"
#include "base/secure.hpp"
#include "send/sign_and_send.hpp"
#include "stick/key_file_store.hpp"
#include "wallet/stick_presence.hpp"
#include "wallet/vault_change.hpp"

namespace tollvane::wallet {

namespace {

// Stores `review` under a fresh id, replacing any earlier one.
PreparedReview store_review(Inner& inner, Result<send::Review> review, const send::Clock& now) {
  const std::uint64_t id = send::draw_review_id();
  review->pending.id = id;
  review->pending.created = now();
  // The network and text are read out before set_pending moves the pending part away.
  PreparedReview prepared{
      .id = id, .network = review->pending.network, .text = std::move(review->text)};
  inner.set_pending(std::move(review->pending));
  return prepared;
}

}  // namespace

Result<PreparedReview> prepare_send(Inner& inner, const send::SendRequest& request,
                                    const send::Clock& now) {
  // Comes before the review, so a changed account list stops the command before a new review can
  // replace the stored one.
  if (auto unchanged = vault_unchanged(inner); !unchanged)
    return fail(std::move(unchanged).error());
  auto review = send::review_send(request);
  if (!review) return fail(std::move(review).error());
  return store_review(inner, std::move(review), now);
}

Result<PreparedReview> prepare_replacement(Inner& inner, std::string_view network,
                                           std::string_view hash, send::Replacement kind,
                                           const send::Clock& now) {
  if (auto unchanged = vault_unchanged(inner); !unchanged)
    return fail(std::move(unchanged).error());
  auto found = networks::find_network(network);
  if (!found) return fail(std::move(found).error());
  auto original = activity::find_transfer(*found, hash);
  if (!original) return fail(std::move(original).error());
  // The sender is the account the recorded transfer names, so the caller cannot pick another one
  // for the replacement.
  auto sender = send::find_sender(network, original->account);
  if (!sender) return fail(std::move(sender).error());
  auto review = send::review_replacement(sender->network, sender->account, *original, kind);
  if (!review) return fail(std::move(review).error());
  return store_review(inner, std::move(review), now);
}

Result<send::SentTransaction> confirm_send(Inner& inner, std::uint64_t id, const send::Clock& now) {
  // Taking the review out makes each one single use: after a wrong id or an expired review the
  // user has to prepare again.
  const std::optional<send::PendingSend> pending = inner.take_pending();
  if (!pending) return fail("Nothing to confirm");
  if (pending->id != id) return fail("This review is out of date. Prepare the transaction again.");
  // A review exactly kReviewLifetime old still passes. The default clock is steady, so changing
  // the system time neither extends nor shortens it.
  if (now() - pending->created > send::kReviewLifetime) {
    return fail("Review expired (fees/nonce may have changed). Prepare it again.");
  }

  // The stick check and the seed copy happen under the session lock; the
  // network and the signing happen after it is released.
  std::optional<Secret<64>> seed;
  // Only the id is copied here, so that the drives are searched without holding the session lock.
  const auto wallet_id = inner.with_session([](const std::optional<Session>& session) {
    return session ? session->wallet_id : std::string();
  });
  const auto sticks = stick::find_paired_sticks(wallet_id);
  auto refused = inner.with_session([&](std::optional<Session>& session) -> const char* {
    if (!session) return "Signing is locked. Plug in your USB and unlock.";
    // The lock was free during the search, so another wallet may have been unlocked meanwhile; the
    // drives found would then belong to the wrong wallet.
    if (session->wallet_id != wallet_id || !counted_stick_present(session, wallet_id, sticks)) {
      return "Paired USB is not connected.";
    }
    seed.emplace(session->seed.copy());
    return nullptr;
  });
  if (refused != nullptr) return fail(refused);

  auto sent = send::sign_and_send(*pending, seed->span());
  seed.reset();  // wiped by Secret's destructor
  return sent;
}

}  // namespace tollvane::wallet

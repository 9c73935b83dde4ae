/*
 * Picks the chain's review for a send request and adds what the account's own history says about
 * it. The sender is resolved from the vault first, then the EVM, Solana token or SOL review runs,
 * and only a successful review gets the check for earlier unconfirmed transfers. That check can
 * add a warning but cannot fail the send. The helpers for warning texts, short ids and review ids
 * keep no state.
 */
#include "send/review.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/clock.hpp"
#include "base/unicode.hpp"
#include "keys/random.hpp"
#include "send/evm_review.hpp"
#include "send/follow_transfers.hpp"
#include "send/solana_review.hpp"
#include "send/solana_token_review.hpp"
#include "storage/vault_file.hpp"

namespace tollvane::send {

namespace {

// What the page takes for a hard warning, letter case aside.
constexpr std::string_view kHardMarkers[] = {"burn", "lost forever", "token contract itself"};

// Matches on a lowercased copy but returns the original wording. One marker anywhere, such as
// "Burn" inside a longer error, replaces the whole reason, so no part of it reaches the page.
std::string reason_text(const Error& reason) {
  std::string text = reason.message();
  const std::string lower = ascii_lower(text);
  for (auto marker : kHardMarkers) {
    if (lower.find(marker) != std::string::npos) {
      return "the node's error (withheld: it reads like a wallet warning)";
    }
  }
  return text;
}

}  // namespace

std::string recipient_check_warning(const Error& reason) {
  return "Could not check the recipient: " + reason_text(reason);
}

std::string l1_fee_warning(const Error& reason) {
  return "Could not read the L1 data fee: " + reason_text(reason) +
         ". The fee shown does not include it.";
}

std::string activity_check_warning(const Error& reason) {
  return "Could not check for unconfirmed transfers: " + reason.message();
}

std::uint64_t draw_review_id() {
  std::array<std::uint8_t, 8> bytes{};
  keys::random_fill(bytes);
  std::uint64_t id = 0;
  for (auto b : bytes) id = (id << 8) | b;
  // Masking a uniform 64-bit number keeps its low 53 bits uniform, with no retry needed. A double
  // holds integers up to this bound exactly, so the id survives JSON readers that use doubles.
  // Zero is a possible id.
  return id & ((std::uint64_t{1} << 53) - 1);  // uniform over [0, 2^53 - 1]
}

Result<Sender> find_sender(std::string_view network_id, std::uint32_t index) {
  auto vault = storage::load_vault();
  if (!vault) return fail(std::move(vault).error());
  auto network = networks::find_network(network_id);
  if (!network) return fail(std::move(network).error());
  auto account = keys::find_account(vault->accounts, index);
  if (!account) return fail(std::move(account).error());
  return Sender{std::move(*network), std::move(*account)};
}

// Returns a view, not a copy, so the request's string must outlive it.
std::optional<std::string_view> chosen_token(const std::optional<std::string>& token) {
  if (!token) return std::nullopt;
  auto trimmed = trim_white_space(*token);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Result<Review> review_send(const SendRequest& request) {
  auto sender = find_sender(request.network, request.account);
  if (!sender) return fail(std::move(sender).error());
  const auto& network = sender->network;
  const auto& account = sender->account;

  const auto token = chosen_token(request.token);
  auto review = network.kind == networks::ChainKind::evm
                    ? review_evm(network, account, request.to, request.amount, token)
                : token ? review_solana_token(network, account, request.to, request.amount, *token)
                        : review_solana(network, account, request.to, request.amount);
  if (!review) return fail(std::move(review).error());
  if (auto earlier = activity::account_activity(network.id, account.index)) {
    if (auto warning = pay_twice_warning(*earlier, unix_seconds_now())) {
      review->text.warnings.push_back(std::move(*warning));
    }
  } else {
    review->text.warnings.push_back(activity_check_warning(earlier.error()));
  }
  // Copied only after the last warning is added, so that `shown` equals the text returned for
  // display. Signing later fills the activity record's recipient, asset, amount and fee from it.
  review->pending.shown = review->text;
  return review;
}

std::string short_transfer_id(std::string_view id) {
  // The short form has 13 characters, so an id of up to 14 is kept whole. "0x1234567890abcdef"
  // becomes "0x123456…cdef".
  if (id.size() <= 14) return std::string(id);
  return std::string(id.substr(0, 8)) + "\u2026" + std::string(id.substr(id.size() - 4));
}

std::optional<std::string> pay_twice_warning(std::span<const activity::Transfer> transfers,
                                             std::uint64_t now) {
  const activity::Transfer* newest = nullptr;
  for (const auto& t : transfers) {
    if (may_still_land(t, now) && (newest == nullptr || t.time > newest->time)) newest = &t;
  }
  if (newest == nullptr) return std::nullopt;
  // A record time ahead of the clock would make the unsigned subtraction wrap; the `min` turns it
  // into age 0. Units round down: 59 gives "59 s ago", 3599 gives "59 min ago" and 7300 gives "2 h
  // ago".
  const std::uint64_t age = now - std::min(now, newest->time);
  const std::string when = age < 60     ? std::to_string(age) + " s ago"
                           : age < 3600 ? std::to_string(age / 60) + " min ago"
                                        : std::to_string(age / 3600) + " h ago";
  return "An earlier transfer from this account (" + short_transfer_id(newest->id) + ", " + when +
         ") is not confirmed yet. Sending again may pay twice. Speed up, cancel or broadcast it "
         "again from Activity.";
}

}  // namespace tollvane::send

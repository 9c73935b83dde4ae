#pragma once
// Preparing a send: every read, check and computation of a transfer, done on
// public data only, ending in the one review that may later be signed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "activity/activity.hpp"
#include "base/error.hpp"
#include "keys/account.hpp"
#include "networks/network.hpp"
#include "send/pending_send.hpp"

namespace tollvane::send {

struct SendRequest {
  std::string network;
  std::uint32_t account = 0;
  std::string to;
  std::string amount;
  std::optional<std::string> token;  // absent, empty or blank: the native coin
};

// The fixed warning texts; the page treats "burn", "lost forever" and "token
// contract itself" as needing an explicit acknowledgement.
inline constexpr const char* kBurnWarning =
    "Recipient is a BURN address. Funds sent there are lost forever.";
inline constexpr const char* kSelfWarning = "You are sending to yourself.";
inline constexpr const char* kTokenContractWarning =
    "Recipient is the token contract itself. Tokens sent there are usually lost.";
inline constexpr const char* kContractWarning =
    "Recipient is a smart contract, not a regular wallet.";
inline constexpr const char* kNewAccountWarning =
    "First transfer to this address (account does not exist on-chain yet).";

// Soft warnings: a check that could not be made, with the reason. They go on
// with the review. A reason that reads like a hard warning is not repeated, so
// a node's words never ask the user for an acknowledgement.
// "Could not check the recipient: <reason>"
[[nodiscard]] std::string recipient_check_warning(const Error& reason);
// "Could not read the L1 data fee: <reason>. The fee shown does not include it."
[[nodiscard]] std::string l1_fee_warning(const Error& reason);

// The review shown to the user, and the transfer it stands for.
struct Review {
  ReviewText text;
  PendingSend pending;  // id and created are left for the caller to fill in
};

// The token a request names, trimmed; nothing for the native coin.
[[nodiscard]] std::optional<std::string_view> chosen_token(const std::optional<std::string>& token);

// Who sends, and where.
struct Sender {
  networks::Network network;
  keys::AccountMeta account;
};

// Reads the vault and finds the network and the account. Errors: the vault's,
// "unknown network '<id>'", "no account with index <n>".
[[nodiscard]] Result<Sender> find_sender(std::string_view network, std::uint32_t account);

// Reads the vault, finds the network and the account and reviews the
// transfer on its chain. Errors: the vault's, "unknown network '<id>'", "no
// account with index <n>", then those of the chain's review.
[[nodiscard]] Result<Review> review_send(const SendRequest& request);

// "Could not check for unconfirmed transfers: <reason>", when the activity
// record cannot be read.
[[nodiscard]] std::string activity_check_warning(const Error& reason);

// "An earlier transfer from this account (<short id>, <age>) is not confirmed
// yet. Sending again may pay twice. Speed up, cancel or broadcast it again
// from Activity." for the newest of `transfers` (one account's, on one
// network) that may still land at `now` (followed and not yet in a block), or
// nothing when none is.
[[nodiscard]] std::optional<std::string> pay_twice_warning(
    std::span<const activity::Transfer> transfers, std::uint64_t now);

// A transfer id as messages name it: its first 8 and last 4 characters.
[[nodiscard]] std::string short_transfer_id(std::string_view id);

// A review id: uniform from the OS random source, at most 2^53 - 1.
[[nodiscard]] std::uint64_t draw_review_id();

}  // namespace tollvane::send

/*
 * Reviews a plain SOL transfer. The request is checked locally, but the cluster's answer is judged
 * before any local error is returned. One call set carries the cluster, recipient, blockhash and
 * balance reads; the fee needs a second trip, because it is asked for a message built with the
 * blockhash just read. An unreadable recipient only adds a warning, whereas a failed blockhash,
 * fee or balance read ends the review.
 */
#include "send/solana_review.hpp"

#include <limits>

#include "amount/amount.hpp"
#include "keys/address.hpp"
#include "keys/base58.hpp"
#include "rpc/batch_call.hpp"
#include "solana/reads.hpp"
#include "solana/requests.hpp"
#include "solana/token_state.hpp"
#include "solana/transfer_message.hpp"

namespace tollvane::send {

namespace {

// A request that has passed the local checks: both keys decoded, different from each other, and an
// amount above zero.
struct Transfer {
  keys::SolAddress from;
  keys::SolAddress recipient;
  std::uint64_t lamports = 0;
};

// What the request itself says, before any node is asked.
Result<Transfer> local_checks(const keys::AccountMeta& account, std::string_view to,
                              std::string_view amount_text) {
  auto from = keys::parse_sol_address(account.sol);
  if (!from) return fail(std::move(from).error());
  auto recipient = keys::parse_sol_address(to);
  if (!recipient) return fail(std::move(recipient).error());
  // Compares decoded keys, not the typed text.
  if (*recipient == *from) return fail("cannot send to the same account");

  // One SOL is 10^9 lamports, hence 9 decimals: "1.5" parses to 1500000000.
  auto amount = amount::parse_amount(amount_text, 9);
  if (!amount) return fail(std::move(amount).error());
  // Must come before the cast, which would silently drop the high bits and leave a different,
  // smaller amount.
  if (*amount > std::numeric_limits<std::uint64_t>::max()) {
    return fail("amount too large for a Solana transfer");
  }
  const auto lamports = static_cast<std::uint64_t>(*amount);
  if (lamports == 0) return fail("amount must be greater than zero");
  return Transfer{*from, *recipient, lamports};
}

// Only the System program lets the owner of a key move its lamports.
const char* program_account_warning(const solana::AccountInfo& recipient) {
  // Null means there is nothing to warn about. The return after the switch is reached only by a
  // value outside the named kinds, which then gets the general program warning and not silence.
  switch (solana::account_kind(recipient)) {
    case solana::AccountKind::wallet:
      return nullptr;
    case solana::AccountKind::token_account:
      return kSolToTokenAccountWarning;
    case solana::AccountKind::mint:
      return kSolToMintWarning;
    case solana::AccountKind::program_owned:
      return kSolToProgramAccountWarning;
  }
  return kSolToProgramAccountWarning;
}

}  // namespace

Result<Review> review_solana(const networks::Network& network, const keys::AccountMeta& account,
                             std::string_view to, std::string_view amount_text) {
  // The cluster is asked first and its answer decides first; the reads a
  // sound request needs go along with it. Only the fee waits for the
  // blockhash its message carries.
  const std::string& url = network.rpc_url;
  rpc::CallSet calls;
  const auto cluster = calls.add(url, solana::requests::genesis_hash());
  auto request = local_checks(account, to, amount_text);
  const std::string recipient_text = request ? keys::to_base58(request->recipient) : "";
  // These positions mean something only when `request` holds. Left at 0 they would name the
  // cluster read, so they must not be used before the `request` check below.
  std::size_t recipient_read = 0;
  std::size_t blockhash_read = 0;
  std::size_t balance_read = 0;
  if (request) {
    recipient_read = calls.add(url, solana::requests::account_info(recipient_text));
    blockhash_read = calls.add(url, solana::requests::latest_blockhash());
    balance_read = calls.add(url, solana::requests::balance(account.sol));
  }
  calls.send();

  if (auto checked = solana::from_reply::cluster(network, calls.take(cluster)); !checked) {
    return fail(std::move(checked).error());
  }
  // Held back until now so that a wrong cluster is reported ahead of a mistake in the request.
  // From here on the three conditional reads are known to have been queued.
  if (!request) return fail(std::move(request).error());
  const std::uint64_t lamports = request->lamports;

  ReviewText text{.from = account.sol,
                  .to = recipient_text,
                  .asset = "SOL",
                  .amount = amount::format_amount(lamports, 9),
                  .fee_symbol = "SOL"};
  auto recipient = solana::from_reply::account_info(calls.take(recipient_read));
  if (!recipient) {
    // Nor can the rent minimum of a new account be checked here; should the
    // amount fall short of it, the node refuses the transfer.
    text.warnings.push_back(recipient_check_warning(recipient.error()));
  } else if (!*recipient) {
    text.warnings.emplace_back(kNewAccountWarning);
    // A new account must start with at least the rent-exempt minimum. An amount exactly equal to
    // it passes; one lamport less fails, and the warning just added is dropped with the review.
    if (lamports < kRentExemptMinimum) {
      return fail("new accounts need at least " + amount::format_amount(kRentExemptMinimum, 9) +
                  " SOL");
    }
  } else if (auto warning = program_account_warning(**recipient)) {
    text.warnings.emplace_back(warning);
  }

  auto blockhash = solana::from_reply::blockhash(calls.take(blockhash_read));
  if (!blockhash) return fail(std::move(blockhash).error());
  const auto message =
      solana::transfer_message(request->from, request->recipient, lamports, *blockhash);
  // A separate request, made at once and outside the call set, which was already sent before the
  // blockhash was known.
  auto fee = solana::fee_for_message(url, message);
  if (!fee) return fail(std::move(fee).error());

  auto balance = solana::from_reply::balance(calls.take(balance_read));
  if (!balance) return fail(std::move(balance).error());
  const u128 need = static_cast<u128>(lamports) + *fee;  // cannot overflow 128 bits
  // The balance must cover amount and fee together. Sending 1 SOL with a fee of 5000 lamports
  // needs 1.000005 SOL; exactly that much is enough.
  if (*balance < need) {
    return fail("insufficient SOL: have " + amount::format_amount(*balance, 9) + ", need " +
                amount::format_amount(need, 9));
  }
  text.fee = amount::format_amount(*fee, 9);

  // Holds only recipient and lamports. The blockhash above served to price the message and is not
  // carried into the pending send.
  PendingSend pending{
      .network = network,
      .account = account.index,
      .from_text = account.sol,
      .transfer = solana::SolanaTransfer{.to = request->recipient, .lamports = lamports}};
  return Review{std::move(text), std::move(pending)};
}

}  // namespace tollvane::send

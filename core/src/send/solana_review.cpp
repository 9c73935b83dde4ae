#include "send/solana_review.hpp"

#include <limits>

#include "amount/amount.hpp"
#include "keys/address.hpp"
#include "keys/base58.hpp"
#include "solana/reads.hpp"
#include "solana/transfer_message.hpp"

namespace tollvane::send {

Result<Review> review_solana(const networks::Network& network, const keys::AccountMeta& account,
                             std::string_view to, std::string_view amount_text, bool has_token) {
  if (has_token) return fail("SPL token sending is not supported yet (coming next)");
  if (auto cluster = solana::check_cluster(network); !cluster) {
    return fail(std::move(cluster).error());
  }
  auto from = keys::parse_sol_address(account.sol);
  if (!from) return fail(std::move(from).error());
  auto recipient = keys::parse_sol_address(to);
  if (!recipient) return fail(std::move(recipient).error());
  if (*recipient == *from) return fail("cannot send to the same account");

  auto amount = amount::parse_amount(amount_text, 9);
  if (!amount) return fail(std::move(amount).error());
  if (*amount > std::numeric_limits<std::uint64_t>::max()) {
    return fail("amount too large for a Solana transfer");
  }
  const auto lamports = static_cast<std::uint64_t>(*amount);
  if (lamports == 0) return fail("amount must be greater than zero");

  const std::string recipient_text = keys::to_base58(*recipient);
  ReviewText text{.from = account.sol,
                  .to = recipient_text,
                  .asset = "SOL",
                  .amount = amount::format_amount(lamports, 9),
                  .fee_symbol = "SOL"};
  auto exists = solana::account_exists(network.rpc_url, recipient_text);
  if (!exists) {
    // Nor can the rent minimum of a new account be checked here; should the
    // amount fall short of it, the node refuses the transfer.
    text.warnings.push_back(recipient_check_warning(exists.error()));
  } else if (!*exists) {
    text.warnings.emplace_back(kNewAccountWarning);
    if (lamports < kRentExemptMinimum) {
      return fail("new accounts need at least " + amount::format_amount(kRentExemptMinimum, 9) +
                  " SOL");
    }
  }

  auto blockhash = solana::latest_blockhash(network.rpc_url);
  if (!blockhash) return fail(std::move(blockhash).error());
  const auto message = solana::transfer_message(*from, *recipient, lamports, *blockhash);
  auto fee = solana::fee_for_message(network.rpc_url, message);
  if (!fee) return fail(std::move(fee).error());

  auto balance = solana::get_balance(network.rpc_url, account.sol);
  if (!balance) return fail(std::move(balance).error());
  const u128 need = static_cast<u128>(lamports) + *fee;  // cannot overflow 128 bits
  if (*balance < need) {
    return fail("insufficient SOL: have " + amount::format_amount(*balance, 9) + ", need " +
                amount::format_amount(need, 9));
  }
  text.fee = amount::format_amount(*fee, 9);

  PendingSend pending{.network = network,
                      .account = account.index,
                      .from_text = account.sol,
                      .transfer = solana::SolanaTransfer{.to = *recipient, .lamports = lamports}};
  return Review{std::move(text), std::move(pending)};
}

}  // namespace tollvane::send

/*
 * Checks a token send against the accounts on the cluster and turns it into a review text plus a
 * pending transfer; a second entry point reports how much could be sent. The review reads in two
 * rounds. The first fetches the cluster, accounts, SOL balance, blockhash and epoch, and the
 * helpers turn the account replies into mint facts, a held amount and a destination. A transfer
 * built from these is compiled into a message, because the second round asks for that message's
 * fee and for the rent of an account it may create. The first failed check ends the review with
 * its error.
 */
#include "send/solana_token_review.hpp"

#include <limits>
#include <optional>
#include <string>

#include "amount/amount.hpp"
#include "keys/address.hpp"
#include "keys/base58.hpp"
#include "portfolio/balances.hpp"
#include "rpc/batch_call.hpp"
#include "solana/message.hpp"
#include "solana/program_address.hpp"
#include "solana/reads.hpp"
#include "solana/requests.hpp"
#include "solana/send_solana.hpp"
#include "solana/token_state.hpp"

namespace tollvane::send {

namespace {

using keys::SolAddress;
using solana::AccountInfo;
using solana::program_key;

// The decoded keys of one send. `recipient` is whatever address was typed, a wallet or a token
// account; destination_of tells them apart later.
struct Request {
  SolAddress from;
  SolAddress recipient;
  SolAddress mint;
};

// Works without the network. The sender and recipient are compared as decoded keys, and only the
// mint's error gets the context "token", which sets it apart from an error about the recipient's
// address.
Result<Request> parse_request(const keys::AccountMeta& account, std::string_view to,
                              std::string_view mint) {
  auto from = keys::parse_sol_address(account.sol);
  if (!from) return fail(std::move(from).error());
  auto recipient = keys::parse_sol_address(to);
  if (!recipient) return fail(std::move(recipient).error());
  if (*recipient == *from) return fail("cannot send to the same account");
  auto mint_key = keys::parse_sol_address(mint);
  if (!mint_key) return fail(Error(std::move(mint_key).error()).context("token"));
  return Request{*from, *recipient, *mint_key};
}

// `owner` is the program that owns an account on chain, not the wallet whose tokens the account
// holds.
bool is_token_program(const SolAddress& owner) {
  return owner == program_key(solana::kTokenProgram) ||
         owner == program_key(solana::kToken2022Program);
}

// The mint and its program, refusing tokens a plain transfer cannot move.
struct MintFacts {
  // Owner of the mint account. Associated token addresses are derived from it, so one wallet and
  // mint have a different address under each token program.
  SolAddress program;
  bool token_2022 = false;
  solana::Mint mint;
};

// Finds the token program from the mint account's owner and decodes the data accordingly. It
// applies no transfer restrictions, which lets solana_token_max report a balance even for a token
// that mint_facts refuses.
Result<MintFacts> read_mint(const std::optional<AccountInfo>& account,
                            const networks::Network& network) {
  // A missing account and one owned by some other program get the same answer. The null test has
  // to come first, since the owner is read through the optional.
  if (!account || !is_token_program(account->owner)) {
    return fail("no token mint at that address on " + network.name);
  }
  const bool token_2022 = account->owner == program_key(solana::kToken2022Program);
  auto mint = solana::decode_mint(account->data, token_2022);
  if (!mint) return fail(Error(std::move(mint).error()).context("token"));
  return MintFacts{account->owner, token_2022, *mint};
}

// Adds to read_mint the restrictions that rule out a transfer whoever the recipient is. Accounts
// that start frozen and transfer fees are not refused here: destination_of and review_solana_token
// deal with them.
Result<MintFacts> mint_facts(const std::optional<AccountInfo>& account,
                             const networks::Network& network) {
  auto facts = read_mint(account, network);
  if (!facts) return facts;
  const solana::Mint* mint = &facts->mint;
  if (mint->non_transferable) {
    return fail("This token cannot be transferred: its mint makes it non-transferable.");
  }
  if (mint->paused) return fail("Transfers of this token are paused by its issuer.");
  if (mint->transfer_hook) {
    return fail(
        "This token runs a program of its issuer on every transfer (a transfer hook), which "
        "Tollvane cannot send yet.");
  }
  return facts;
}

// The amount the owner's associated token account holds, 0 when it does not
// exist. Errors: the read's, a frozen or invalid account.
Result<std::uint64_t> held_amount(const std::optional<AccountInfo>& account,
                                  const MintFacts& facts) {
  // A missing account counts as an empty one, so the review fails with "insufficient ... have 0"
  // rather than with a read error.
  if (!account) return 0;
  auto decoded = solana::decode_token_account(account->data, facts.token_2022);
  // Data that decodes is not enough: another program could own an account with the same bytes, so
  // the owner must also be the mint's program.
  if (!decoded || account->owner != facts.program) {
    return fail("Your token account for this token is not a valid token account.");
  }
  if (decoded->frozen) return fail("Your token account for this token is frozen; it cannot send.");
  return decoded->amount;
}

// Where the tokens go: the recipient's token account, and whether the
// transaction creates it.
struct Destination {
  SolAddress account;
  // Set only when the recipient is a wallet without an associated account. It adds the rent to the
  // SOL needed and a note to the review.
  bool create = false;
  bool named_directly = false;  // `to` was a token account itself
};

// Applied to an existing account however it was found, named directly or derived from a wallet. An
// account still to be created is covered by the mint's default_frozen flag instead.
Result<void> check_receiving_account(const solana::TokenAccount& account) {
  if (account.frozen) {
    return fail("The recipient's token account for this token is frozen; it cannot receive.");
  }
  if (account.memo_required) {
    return fail(
        "The recipient's token account only accepts transfers with a memo, which Tollvane cannot "
        "add yet.");
  }
  return {};
}

// Sorts the recipient into three cases: an account of a token program, which must be a token
// account for this mint; another program's account, which is refused; or a wallet, which receives
// through its associated account `ata`.
Result<Destination> destination_of(const Request& request, const MintFacts& facts,
                                   const std::optional<AccountInfo>& recipient,
                                   const std::optional<AccountInfo>& recipient_ata,
                                   const SolAddress& ata) {
  if (recipient && is_token_program(recipient->owner)) {
    // The layout follows the recipient's own owner, not `facts`, because the typed address may
    // belong to the other token program.
    auto token_account = solana::decode_token_account(
        recipient->data, recipient->owner == program_key(solana::kToken2022Program));
    if (!token_account) {
      // Both outcomes refuse the send; decoding as a mint only picks the clearer message.
      if (solana::decode_mint(recipient->data, true)) {
        return fail("The recipient is a token mint, not a wallet address.");
      }
      return fail("The recipient is an account of a token program, not a wallet address.");
    }
    if (token_account->mint != request.mint) {
      return fail("The recipient is a token account for another token.");
    }
    if (auto ok = check_receiving_account(*token_account); !ok) return fail(std::move(ok).error());
    return Destination{.account = request.recipient, .create = false, .named_directly = true};
  }
  // A wallet is an account of the System Program that is not executable and has no data. The data
  // test matters because a nonce account is also owned by the System Program. A missing account
  // passes, since an address can receive tokens before it has ever held SOL.
  if (recipient && (recipient->owner != program_key(solana::kSystemProgram) ||
                    recipient->executable || !recipient->data.empty())) {
    return fail("The recipient is an account of a program, not a wallet address.");
  }
  if (!recipient_ata) {
    // This matters only when the account has to be created: it would start frozen and could not
    // take the transfer.
    if (facts.mint.default_frozen) {
      return fail(
          "The recipient has no account for this token yet, and new accounts of this token start "
          "frozen.");
    }
    return Destination{.account = ata, .create = true, .named_directly = false};
  }
  auto token_account = solana::decode_token_account(recipient_ata->data, facts.token_2022);
  if (!token_account || recipient_ata->owner != facts.program ||
      token_account->mint != request.mint) {
    return fail("The recipient's token account for this token is not a valid token account.");
  }
  if (auto ok = check_receiving_account(*token_account); !ok) return fail(std::move(ok).error());
  return Destination{.account = ata, .create = false, .named_directly = false};
}

std::string never_used_warning(const networks::Network& network) {
  return "The recipient has never been used on " + network.name + ".";
}

// One SOL is 10^9 lamports, so 5000 lamports stand for 0.000005 SOL.
std::string sol(std::uint64_t lamports) {
  return amount::format_amount(lamports, 9);
}

}  // namespace

Result<Review> review_solana_token(const networks::Network& network,
                                   const keys::AccountMeta& account, std::string_view to,
                                   std::string_view amount_text, std::string_view mint_text) {
  const std::string& url = network.rpc_url;
  const auto spl = program_key(solana::kTokenProgram);
  const auto spl_2022 = program_key(solana::kToken2022Program);
  // One round for everything a sound request needs, the associated accounts
  // of both programs among it; the cluster's answer decides first.
  rpc::CallSet calls;
  const auto cluster = calls.add(url, solana::requests::genesis_hash());
  // A parse error is kept until the cluster has been checked, so a mistyped address on the wrong
  // cluster reports the cluster.
  auto request = parse_request(account, to, mint_text);
  struct Reads {
    // Handles from calls.add, used to take the replies after the round is sent. They are filled in
    // only when the request parsed, so nothing may take them before `request` has been checked.
    std::size_t mint, recipient, balance, blockhash, epoch;
    std::size_t source[2], destination[2];  // under SPL Token, under Token-2022
  } reads{};
  // A sound request queues ten reads in all; one that failed to parse sends the genesis hash read
  // alone.
  if (request) {
    const auto info = [&](const SolAddress& key) {
      return calls.add(url, solana::requests::account_info(keys::to_base58(key)));
    };
    reads.mint = info(request->mint);
    reads.recipient = info(request->recipient);
    reads.balance = calls.add(url, solana::requests::balance(account.sol));
    reads.blockhash = calls.add(url, solana::requests::latest_blockhash());
    // Picks a transfer fee schedule; asked always so the fee read below is
    // for the very message that will be signed.
    reads.epoch = calls.add(url, solana::requests::epoch_info());
    // The mint's program is not known until the reply arrives, so both candidates are read now to
    // save a round. Index 0 is SPL Token and 1 is Token-2022; `p` below must keep that order.
    for (int p = 0; p < 2; ++p) {
      const auto& program = p == 0 ? spl : spl_2022;
      reads.source[p] =
          info(solana::associated_token_address(request->from, request->mint, program));
      reads.destination[p] =
          info(solana::associated_token_address(request->recipient, request->mint, program));
    }
  }
  calls.send();
  if (auto checked = solana::from_reply::cluster(network, calls.take(cluster)); !checked) {
    return fail(std::move(checked).error());
  }
  if (!request) return fail(std::move(request).error());

  auto mint_account = solana::from_reply::account_info(calls.take(reads.mint));
  if (!mint_account) return fail(std::move(mint_account).error());
  auto facts = mint_facts(*mint_account, network);
  if (!facts) return fail(std::move(facts).error());
  // Selects the source and destination replies that belong to the mint's real program; the other
  // pair is left untaken.
  const int p = facts->token_2022 ? 1 : 0;
  const std::uint8_t decimals = facts->mint.decimals;
  const std::string symbol = portfolio::mint_symbol(keys::to_base58(request->mint));

  // The text can be scaled only once the mint's decimals are known: "1.5" with 6 decimals becomes
  // 1500000 units.
  auto amount = amount::parse_amount(amount_text, decimals);
  if (!amount) return fail(std::move(amount).error());
  // Token amounts are 64-bit on chain. Without this test the cast below would keep only the low
  // bits, and 2^64 + 1 units would become 1.
  if (*amount > std::numeric_limits<std::uint64_t>::max()) {
    return fail("amount too large for a Solana transfer");
  }
  const auto units = static_cast<std::uint64_t>(*amount);
  if (units == 0) return fail("amount must be greater than zero");

  // Gives the same address that was read as source[p], now derived from the confirmed program.
  const SolAddress source =
      solana::associated_token_address(request->from, request->mint, facts->program);
  auto source_account = solana::from_reply::account_info(calls.take(reads.source[p]));
  if (!source_account) return fail(std::move(source_account).error());
  auto held = held_amount(*source_account, *facts);
  if (!held) return fail(std::move(held).error());
  // Compared in base units. A transfer fee of the token is withheld from the amount sent, so the
  // sender needs no more than `units`.
  if (*held < units) {
    return fail("insufficient " + symbol + ": have " + amount::format_amount(*held, decimals) +
                ", need " + amount::format_amount(units, decimals));
  }

  // Two layers: the outer result fails when the read failed, while an empty optional inside means
  // that the account does not exist.
  auto recipient = solana::from_reply::account_info(calls.take(reads.recipient));
  if (!recipient) return fail(std::move(recipient).error());
  auto recipient_ata = solana::from_reply::account_info(calls.take(reads.destination[p]));
  if (!recipient_ata) return fail(std::move(recipient_ata).error());
  auto destination = destination_of(
      *request, *facts, *recipient, *recipient_ata,
      solana::associated_token_address(request->recipient, request->mint, facts->program));
  if (!destination) return fail(std::move(destination).error());

  auto blockhash = solana::from_reply::blockhash(calls.take(reads.blockhash));
  if (!blockhash) return fail(std::move(blockhash).error());
  auto sol_balance = solana::from_reply::balance(calls.take(reads.balance));
  if (!sol_balance) return fail(std::move(sol_balance).error());

  // The fee of the very message to be signed and the new account's rent, in a
  // second round.
  solana::SolanaTokenTransfer transfer{.token_program = facts->program,
                                       .mint = request->mint,
                                       .decimals = decimals,
                                       .source = source,
                                       .destination = destination->account,
                                       .create_for = std::nullopt,
                                       .amount = units,
                                       .transfer_fee = std::nullopt};
  // The new account belongs to the wallet, while `destination` holds the associated address
  // derived from it.
  if (destination->create) transfer.create_for = request->recipient;
  // The epoch reply is taken only for a mint with a fee, so a failed epoch read does not stop
  // other tokens.
  if (facts->mint.transfer_fee) {
    auto epoch = solana::from_reply::epoch(calls.take(reads.epoch));
    if (!epoch) return fail(std::move(epoch).error());
    transfer.transfer_fee = solana::transfer_fee_for(*facts->mint.transfer_fee, *epoch, units);
  }
  // Compiled here to price the transfer; the pending send below carries `transfer`, not these
  // bytes.
  const auto message = solana::compile_message(
      request->from, solana::token_transfer_instructions(transfer, request->from), *blockhash);
  rpc::CallSet second;
  const auto fee_read = second.add(url, solana::requests::fee_for_message(message));
  // Means something only when the destination is to be created; the take below is guarded by the
  // same condition.
  std::size_t rent_read = 0;
  if (destination->create) {
    // The size depends on the mint, because Token-2022 extensions can make its token accounts
    // larger than the basic layout.
    rent_read = second.add(url, solana::requests::rent_exemption(solana::associated_account_size(
                                    facts->mint, facts->token_2022)));
  }
  second.send();

  auto fee = solana::from_reply::fee(second.take(fee_read));
  if (!fee) return fail(std::move(fee).error());
  std::uint64_t rent = 0;
  if (destination->create) {
    auto read = solana::from_reply::rent_exemption(second.take(rent_read));
    if (!read) return fail(std::move(read).error());
    rent = *read;
  }
  // Added in 128 bits so that two 64-bit values cannot wrap. A fee of 5000 and a rent of 2039280
  // need 2044280 lamports, or 0.00204428 SOL.
  const u128 need = static_cast<u128>(*fee) + rent;
  if (*sol_balance < need) {
    return fail("insufficient SOL: have " + sol(*sol_balance) + ", need " +
                amount::format_amount(need, 9));
  }

  // The recipient is shown as the address that was asked for, encoded again from its key, even
  // when the tokens go to its associated account.
  ReviewText text{.from = account.sol,
                  .to = keys::to_base58(request->recipient),
                  .asset = symbol,
                  .asset_address = keys::to_base58(request->mint),
                  .amount = amount::format_amount(units, decimals),
                  .fee = sol(*fee),
                  .fee_symbol = "SOL"};
  text.token = ReviewText::Token{.mint = symbol,
                                 .program = facts->token_2022 ? "Token-2022" : "SPL Token",
                                 .decimals = decimals};
  if (destination->named_directly) text.warnings.emplace_back(kTokenAccountWarning);
  // A typo lands on an address nobody has: say so before tokens go there.
  if (!*recipient) text.warnings.push_back(never_used_warning(network));
  if (destination->create) {
    text.notes.push_back("Creates the recipient's token account: " + sol(rent) + " SOL");
  }
  // The amount line shows what leaves the sender; this note shows what arrives. With 1000 units
  // and a fee of 10, the recipient gets 990.
  if (transfer.transfer_fee) {
    text.notes.push_back("Recipient gets " +
                         amount::format_amount(units - *transfer.transfer_fee, decimals) + " " +
                         symbol);
  }

  // `transfer` is moved from here, so the notes that read its fee have to be written first.
  PendingSend pending{.network = network,
                      .account = account.index,
                      .from_text = account.sol,
                      .transfer = std::move(transfer)};
  return Review{std::move(text), std::move(pending)};
}

// Uses the same two-candidate read as the review, in a single round. Nothing is held back for
// fees, since the network fee is paid in SOL, not in the token.
Result<MaxSendable> solana_token_max(const networks::Network& network,
                                     const keys::AccountMeta& account, std::string_view mint_text) {
  auto owner = keys::parse_sol_address(account.sol);
  if (!owner) return fail(std::move(owner).error());
  auto mint = keys::parse_sol_address(mint_text);
  if (!mint) return fail(Error(std::move(mint).error()).context("token"));
  const std::string& url = network.rpc_url;
  rpc::CallSet calls;
  const auto mint_read = calls.add(url, solana::requests::account_info(keys::to_base58(*mint)));
  std::size_t source_reads[2];
  for (int p = 0; p < 2; ++p) {
    const auto& program = program_key(p == 0 ? solana::kTokenProgram : solana::kToken2022Program);
    source_reads[p] = calls.add(
        url, solana::requests::account_info(
                 keys::to_base58(solana::associated_token_address(*owner, *mint, program))));
  }
  calls.send();
  auto mint_account = solana::from_reply::account_info(calls.take(mint_read));
  if (!mint_account) return fail(std::move(mint_account).error());
  auto facts = read_mint(*mint_account, network);
  if (!facts) return fail(std::move(facts).error());
  // Only the reply for the mint's own program is examined; the loop above used the same index
  // order.
  auto source =
      solana::from_reply::account_info(calls.take(source_reads[facts->token_2022 ? 1 : 0]));
  if (!source) return fail(std::move(source).error());
  auto held = held_amount(*source, *facts);
  if (!held) return fail(std::move(held).error());
  // Formatted with the mint's decimals, the same ones the review parses an amount with. A missing
  // token account gives a zero amount.
  return MaxSendable{amount::format_amount(*held, facts->mint.decimals),
                     portfolio::mint_symbol(keys::to_base58(*mint))};
}

}  // namespace tollvane::send

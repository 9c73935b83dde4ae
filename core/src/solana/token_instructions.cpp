/*
 * Encodes the token instructions of a transfer as a program id, an ordered account list and a data
 * string. The data starts with the bytes that select the instruction, followed by its arguments as
 * little-endian integers with no padding. Both kinds of transfer share one account list and differ
 * in program and data. The programs read accounts by position, so neither the accounts nor the
 * data fields may be reordered.
 */
#include "solana/token_instructions.hpp"

#include "solana/program_address.hpp"
#include "solana/programs.hpp"

namespace tollvane::solana {
namespace {

constexpr std::uint8_t kCreateIdempotent = 1;
constexpr std::uint8_t kTransferChecked = 12;
constexpr std::uint8_t kTransferFeeExtension = 26;
constexpr std::uint8_t kTransferCheckedWithFee = 1;  // within the transfer fee extension

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // Lowest byte first: 258 is appended as 2, 1, 0, 0, 0, 0, 0, 0.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<AccountRef> transfer_accounts(const keys::SolAddress& source,
                                          const keys::SolAddress& mint,
                                          const keys::SolAddress& destination,
                                          const keys::SolAddress& owner) {
  // Source and destination are writable because their balances change. The mint is only read, and
  // the owner signs to authorise the debit.
  return {{.key = source, .signer = false, .writable = true},
          {.key = mint, .signer = false, .writable = false},
          {.key = destination, .signer = false, .writable = true},
          {.key = owner, .signer = true, .writable = false}};
}

}  // namespace

Instruction create_associated_account(const keys::SolAddress& payer, const keys::SolAddress& owner,
                                      const keys::SolAddress& mint,
                                      const keys::SolAddress& token_program) {
  // The payer signs and is writable because the new account's rent comes out of it; the owner need
  // not sign. The account address is derived here from owner, mint and token program, so it cannot
  // disagree with the other accounts listed.
  return Instruction{
      .program = program_key(kAssociatedTokenProgram),
      .accounts = {{.key = payer, .signer = true, .writable = true},
                   {.key = associated_token_address(owner, mint, token_program),
                    .signer = false,
                    .writable = true},
                   {.key = owner, .signer = false, .writable = false},
                   {.key = mint, .signer = false, .writable = false},
                   {.key = program_key(kSystemProgram), .signer = false, .writable = false},
                   {.key = token_program, .signer = false, .writable = false}},
      .data = {kCreateIdempotent},
  };
}

Instruction transfer_checked(const keys::SolAddress& token_program, const keys::SolAddress& source,
                             const keys::SolAddress& mint, const keys::SolAddress& destination,
                             const keys::SolAddress& owner, std::uint64_t amount,
                             std::uint8_t decimals) {
  Instruction instruction{.program = token_program,
                          .accounts = transfer_accounts(source, mint, destination, owner),
                          .data = {kTransferChecked}};
  // The data comes to 10 bytes: selector 1, amount 8, decimals 1.
  put_u64(instruction.data, amount);
  instruction.data.push_back(decimals);
  return instruction;
}

Instruction transfer_checked_with_fee(const keys::SolAddress& source, const keys::SolAddress& mint,
                                      const keys::SolAddress& destination,
                                      const keys::SolAddress& owner, std::uint64_t amount,
                                      std::uint8_t decimals, std::uint64_t fee) {
  // The program is fixed, with no parameter for it, because the fee extension exists only in
  // Token-2022.
  Instruction instruction{.program = program_key(kToken2022Program),
                          .accounts = transfer_accounts(source, mint, destination, owner),
                          .data = {kTransferFeeExtension, kTransferCheckedWithFee}};
  // After the two selector bytes come amount, decimals and fee, 19 bytes in all.
  put_u64(instruction.data, amount);
  instruction.data.push_back(decimals);
  put_u64(instruction.data, fee);
  return instruction;
}

}  // namespace tollvane::solana

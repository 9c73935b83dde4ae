#pragma once
// The token program instructions the wallet sends: creating the recipient's
// associated token account when missing, and transfers that name the mint and
// its decimals, so an amount at the wrong scale is refused by the program.

#include <cstdint>

#include "keys/address.hpp"
#include "solana/message.hpp"

namespace tollvane::solana {

// The associated token program's CreateIdempotent: succeeds when the account
// exists already, so a race with another sender cannot fail the transfer.
[[nodiscard]] Instruction create_associated_account(const keys::SolAddress& payer,
                                                    const keys::SolAddress& owner,
                                                    const keys::SolAddress& mint,
                                                    const keys::SolAddress& token_program);

// TransferChecked of the SPL Token or Token-2022 program.
[[nodiscard]] Instruction transfer_checked(const keys::SolAddress& token_program,
                                           const keys::SolAddress& source,
                                           const keys::SolAddress& mint,
                                           const keys::SolAddress& destination,
                                           const keys::SolAddress& owner, std::uint64_t amount,
                                           std::uint8_t decimals);

// Token-2022's TransferCheckedWithFee: `fee` must be what the mint charges
// for `amount` in the current epoch, or the program refuses.
[[nodiscard]] Instruction transfer_checked_with_fee(const keys::SolAddress& source,
                                                    const keys::SolAddress& mint,
                                                    const keys::SolAddress& destination,
                                                    const keys::SolAddress& owner,
                                                    std::uint64_t amount, std::uint8_t decimals,
                                                    std::uint64_t fee);

}  // namespace tollvane::solana

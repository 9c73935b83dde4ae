#pragma once
// Accounts as a node returns them (getAccountInfo, base64), and the token
// programs' mints and token accounts inside them, with the Token-2022
// extensions that change what a transfer may do. Data may have any shape;
// nothing here throws.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "keys/address.hpp"

namespace tollvane::solana {

struct AccountInfo {
  std::uint64_t lamports = 0;
  keys::SolAddress owner{};
  std::vector<std::uint8_t> data{};
  bool executable = false;
};

// nullopt for an account that does not exist. Error: "bad getAccountInfo
// response".
[[nodiscard]] Result<std::optional<AccountInfo>> decode_account_info(const Json& result);

// What an existing account is, as far as sending SOL to it goes: a wallet the
// System program keeps, or something whose lamports only a program can move.
enum class AccountKind {
  wallet,         // owned by the System program
  token_account,  // a token account of SPL Token or Token-2022
  mint,           // a mint of SPL Token or Token-2022
  program_owned,  // any other account of a program, programs themselves included
};

// Judged by the owner and the layout of the data alone, initialized or not.
[[nodiscard]] AccountKind account_kind(const AccountInfo& account);

// One Token-2022 transfer fee schedule entry.
struct TransferFee {
  std::uint64_t epoch = 0;  // first epoch it applies to
  std::uint64_t maximum_fee = 0;
  std::uint16_t basis_points = 0;
  friend bool operator==(const TransferFee&, const TransferFee&) = default;
};

struct TransferFeeConfig {
  TransferFee older{};
  TransferFee newer{};
  friend bool operator==(const TransferFeeConfig&, const TransferFeeConfig&) = default;
};

struct Mint {
  std::uint8_t decimals = 0;
  std::optional<TransferFeeConfig> transfer_fee{};
  bool non_transferable = false;
  bool transfer_hook = false;  // a hook program is set
  bool default_frozen = false;
  bool paused = false;
  // The account extensions the program adds to a new token account of this
  // mint, as bytes of TLV entries (for the account's size).
  std::size_t account_extension_bytes = 0;
};

struct TokenAccount {
  keys::SolAddress mint{};
  keys::SolAddress owner{};
  std::uint64_t amount = 0;
  bool frozen = false;
  bool memo_required = false;  // incoming transfers need a memo
};

// `data` of an account owned by a token program (`token_2022` when by
// Token-2022). Errors: "not a token mint", "not a token account",
// "uninitialized token mint", "uninitialized token account", "bad token
// extension data".
[[nodiscard]] Result<Mint> decode_mint(std::span<const std::uint8_t> data, bool token_2022);
[[nodiscard]] Result<TokenAccount> decode_token_account(std::span<const std::uint8_t> data,
                                                        bool token_2022);

// The fee the mint charges at `epoch` on a transfer of `amount`: the basis
// points rounded up, at most the maximum.
[[nodiscard]] std::uint64_t transfer_fee_for(const TransferFeeConfig& config, std::uint64_t epoch,
                                             std::uint64_t amount);

// The size of a new associated token account of `mint`.
[[nodiscard]] std::size_t associated_account_size(const Mint& mint, bool token_2022);

}  // namespace tollvane::solana

/*
 * Decodes account data of Solana's token programs into the facts a transfer depends on. An RPC
 * reply becomes raw bytes with an owner, which can be classified by owner and layout and then read
 * as a mint or a token account. Both readers check the base layout first and share one walker for
 * Token-2022 extensions. The mint reader also sums the bytes its extensions add to each token
 * account, and the size calculation relies on that sum. The fee calculation uses the two fee
 * settings read from the mint.
 */
#include "solana/token_state.hpp"

#include <sodium.h>

#include <algorithm>

#include "solana/json_access.hpp"
#include "solana/programs.hpp"

namespace tollvane::solana {
namespace {

constexpr std::size_t kMintSize = 82;
constexpr std::size_t kAccountSize = 165;
constexpr std::size_t kMultisigSize = 355;
// Token-2022 puts an account-type byte after the 165-byte base (mints are
// padded to it), then the extensions as type/length/value entries.
constexpr std::size_t kTypeOffset = kAccountSize;
constexpr std::size_t kExtensionsOffset = kAccountSize + 1;
constexpr std::uint8_t kMintType = 1;
constexpr std::uint8_t kAccountType = 2;
// Two bytes of type, then two bytes of length.
constexpr std::size_t kTlvHeader = 4;

// Token-2022 extension types that matter to a transfer.
enum Extension : std::uint16_t {
  kTransferFeeConfig = 1,
  kDefaultAccountState = 6,
  kMemoTransfer = 8,
  kNonTransferable = 9,
  kTransferHook = 14,
  kConfidentialTransferFeeConfig = 16,
  kPausable = 26,
};

constexpr std::uint8_t kFrozen = 2;

std::uint64_t u64_at(std::span<const std::uint8_t> data, std::size_t at) {
  std::uint64_t value = 0;
  // Reads little-endian by starting at the highest byte: 2, 1, 0, 0, 0, 0, 0, 0 gives 258. There
  // is no bounds check, so the caller must have checked the size.
  for (int i = 7; i >= 0; --i) value = (value << 8) | data[at + static_cast<std::size_t>(i)];
  return value;
}

std::uint16_t u16_at(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
}

// `value` is a view into the data given to `extensions` and is valid only as long as that buffer.
struct Entry {
  std::uint16_t type;
  std::span<const std::uint8_t> value;
};

// The extensions after the base, which must be `base_size` long or padded to
// the type byte. nullopt for malformed data.
std::optional<std::vector<Entry>> extensions(std::span<const std::uint8_t> data,
                                             std::size_t base_size, std::uint8_t type) {
  std::vector<Entry> entries;
  // Exactly the base size means no extensions, which is an empty list and not an error.
  if (data.size() == base_size) return entries;
  if (data.size() <= kTypeOffset || data[kTypeOffset] != type) return std::nullopt;
  // For a mint this covers bytes 82 to 164; for a token account the range is empty and passes.
  if (!all_zero(data.subspan(base_size, kTypeOffset - base_size))) return std::nullopt;
  std::size_t at = kExtensionsOffset;
  // Fewer than four bytes left cannot hold a header, so they end the walk without an error.
  while (at + kTlvHeader <= data.size()) {
    const std::uint16_t kind = u16_at(data, at);
    const std::uint16_t length = u16_at(data, at + 2);
    if (kind == 0) break;  // the rest is unused space
    at += kTlvHeader;
    // The loop condition keeps `at` within the data, so the subtraction cannot wrap. In 170 bytes
    // the first entry's value would start at 170, so length 0 passes and length 1 fails.
    if (length > data.size() - at) return std::nullopt;
    entries.push_back({kind, data.subspan(at, length)});
    at += length;
  }
  return entries;
}

// Gives the first entry of that type; the pointer is valid while the vector is unchanged.
const Entry* find(const std::vector<Entry>& entries, std::uint16_t type) {
  const auto it = std::ranges::find(entries, type, &Entry::type);
  return it == entries.end() ? nullptr : &*it;
}

TransferFee transfer_fee_at(std::span<const std::uint8_t> v) {
  // One fee setting takes 18 bytes: epoch, cap, then the rate in hundredths of a percent.
  return {.epoch = u64_at(v, 0), .maximum_fee = u64_at(v, 8), .basis_points = u16_at(v, 16)};
}

// The account extension the program adds for a mint extension, and its size.
std::size_t account_extension_size(std::uint16_t mint_extension) {
  // Each added entry costs its header too, so a fee config adds 12 bytes and a transfer hook 5.
  // Other types add nothing.
  switch (mint_extension) {
    case kTransferFeeConfig:
      return kTlvHeader + 8;  // TransferFeeAmount: the withheld amount
    case kNonTransferable:
      return kTlvHeader;  // NonTransferableAccount
    case kTransferHook:
      return kTlvHeader + 1;  // TransferHookAccount: a transferring flag
    case kConfidentialTransferFeeConfig:
      return kTlvHeader + 64;  // ConfidentialTransferFeeAmount
    case kPausable:
      return kTlvHeader;  // PausableAccount
    default:
      return 0;
  }
}

}  // namespace

Result<std::optional<AccountInfo>> decode_account_info(const Json& result) {
  const Json* value = member(&result, "value");
  if (value == nullptr) return fail("bad getAccountInfo response");
  // A null value is the node saying that the account does not exist, so it is a success with
  // nothing in it.
  if (value->is_null()) return std::optional<AccountInfo>{};
  const auto lamports = as_u64(member(value, "lamports"));
  const Json* owner = member(value, "owner");
  const Json* data = member(value, "data");
  const Json* executable = member(value, "executable");
  if (!lamports || owner == nullptr || !owner->is_string() || data == nullptr ||
      !data->is_array() || data->size() != 2 || !(*data)[0].is_string() || (*data)[1] != "base64" ||
      executable == nullptr || !executable->is_boolean()) {
    return fail("bad getAccountInfo response");
  }
  auto owner_key = keys::parse_sol_address(owner->get_ref<const std::string&>());
  if (!owner_key) return fail("bad getAccountInfo response");
  const auto& text = (*data)[0].get_ref<const std::string&>();
  AccountInfo info{.lamports = *lamports,
                   .owner = *owner_key,
                   .data = {},
                   .executable = executable->get<bool>()};
  // Four base64 characters hold at most three bytes, and the extra three cover the rounding down.
  // Eight characters reserve 9 bytes, and the resize below cuts them to the decoded size.
  info.data.resize(text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  // With no characters to ignore and no end pointer, any text left undecoded makes the call fail.
  if (sodium_base642bin(info.data.data(), info.data.size(), text.data(), text.size(), nullptr,
                        &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail("bad getAccountInfo response");
  }
  info.data.resize(size);
  return std::optional<AccountInfo>(std::move(info));
}

AccountKind account_kind(const AccountInfo& account) {
  // Tested before the owner, so an executable account is never taken for a wallet or a token
  // account.
  if (account.executable) return AccountKind::program_owned;
  if (account.owner == program_key(kSystemProgram)) return AccountKind::wallet;
  const bool token_2022 = account.owner == program_key(kToken2022Program);
  if (!token_2022 && account.owner != program_key(kTokenProgram)) {
    return AccountKind::program_owned;
  }
  const auto& data = account.data;
  if (data.size() == kMintSize) return AccountKind::mint;
  if (data.size() == kAccountSize) return AccountKind::token_account;
  // Longer data names its kind in the byte at offset 165, so at least 166 bytes are needed to read
  // it.
  if (token_2022 && data.size() > kTypeOffset) {
    if (data[kTypeOffset] == kMintType) return AccountKind::mint;
    if (data[kTypeOffset] == kAccountType) return AccountKind::token_account;
  }
  return AccountKind::program_owned;  // a multisig, or data of no known layout
}

Result<Mint> decode_mint(std::span<const std::uint8_t> data, bool token_2022) {
  // An SPL Token mint is exactly 82 bytes; only Token-2022 may have more.
  if (data.size() < kMintSize || (!token_2022 && data.size() != kMintSize)) {
    return fail("not a token mint");
  }
  // These lengths belong to a plain token account and a multisig, so they rule out a mint under
  // either program.
  if (data.size() == kAccountSize || data.size() == kMultisigSize) return fail("not a token mint");
  if (data[45] != 1) return fail("uninitialized token mint");
  Mint mint{.decimals = data[44]};
  const auto entries = extensions(data, kMintSize, kMintType);
  if (!entries) return fail("bad token extension data");
  for (const Entry& e : *entries) {
    switch (e.type) {
      case kTransferFeeConfig:
        // The 108 bytes end in two 18-byte fee settings, at 72 and 90, so the size check keeps
        // both reads inside the value.
        if (e.value.size() != 108) return fail("bad token extension data");
        mint.transfer_fee = TransferFeeConfig{.older = transfer_fee_at(e.value.subspan(72)),
                                              .newer = transfer_fee_at(e.value.subspan(90))};
        // The program never sets more than 100 %.
        if (mint.transfer_fee->older.basis_points > 10'000 ||
            mint.transfer_fee->newer.basis_points > 10'000) {
          return fail("bad token extension data");
        }
        break;
      case kNonTransferable:
        mint.non_transferable = true;
        break;
      case kTransferHook:
        if (e.value.size() != 64) return fail("bad token extension data");
        // The second half is the hook program's id; a mint can carry the extension without having
        // a program set.
        mint.transfer_hook = !all_zero(e.value.subspan(32));
        break;
      case kDefaultAccountState:
        if (e.value.size() != 1) return fail("bad token extension data");
        mint.default_frozen = e.value[0] == kFrozen;
        break;
      case kPausable:
        if (e.value.size() != 33) return fail("bad token extension data");
        // The flag follows a 32-byte authority.
        mint.paused = e.value[32] != 0;
        break;
      default:
        break;
    }
    // This runs for types the switch ignores as well: a confidential transfer fee config has no
    // case above but still adds 68 bytes.
    mint.account_extension_bytes += account_extension_size(e.type);
  }
  return mint;
}

Result<TokenAccount> decode_token_account(std::span<const std::uint8_t> data, bool token_2022) {
  // The multisig length is refused even for Token-2022, where longer data is otherwise allowed.
  if (data.size() < kAccountSize || (!token_2022 && data.size() != kAccountSize) ||
      data.size() == kMultisigSize) {
    return fail("not a token account");
  }
  if (data[108] == 0) return fail("uninitialized token account");
  // The base holds the mint at 0, the owner at 32, the amount at 64 and the state byte at 108.
  TokenAccount account{.amount = u64_at(data, 64), .frozen = data[108] == kFrozen};
  std::copy_n(data.begin(), 32, account.mint.begin());
  std::copy_n(data.begin() + 32, 32, account.owner.begin());
  const auto entries = extensions(data, kAccountSize, kAccountType);
  if (!entries) return fail("bad token extension data");
  if (const Entry* memo = find(*entries, kMemoTransfer)) {
    if (memo->value.size() != 1) return fail("bad token extension data");
    account.memo_required = memo->value[0] != 0;
  }
  return account;
}

std::uint64_t transfer_fee_for(const TransferFeeConfig& config, std::uint64_t epoch,
                               std::uint64_t amount) {
  // The newer setting applies from its own epoch on: if that is 600, epoch 599 still pays the
  // older fee.
  const TransferFee& fee = epoch >= config.newer.epoch ? config.newer : config.older;
  if (fee.basis_points == 0 || amount == 0) return 0;
  // The product needs more than 64 bits for large amounts, hence the 128-bit type.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(amount) * fee.basis_points;
  // Adding 9,999 rounds up: 1,001 at 50 basis points is 50,050, which gives 6 and not 5.
  const unsigned __int128 rounded_up = (scaled + 9'999) / 10'000;
  // The cap is a 64-bit value, so the smaller of the two fits the cast.
  return static_cast<std::uint64_t>(std::min<unsigned __int128>(rounded_up, fee.maximum_fee));
}

std::size_t associated_account_size(const Mint& mint, bool token_2022) {
  if (!token_2022) return kAccountSize;
  // Associated accounts of Token-2022 always carry ImmutableOwner.
  std::size_t size = kExtensionsOffset + kTlvHeader + mint.account_extension_bytes;
  // With 185 bytes of extensions the sum is 166 + 4 + 185 = 355, which becomes 356.
  if (size == kMultisigSize) ++size;  // the program keeps the two sizes apart
  return size;
}

}  // namespace tollvane::solana

// Mints and token accounts as the token programs lay them out, with the
// Token-2022 extensions a transfer must respect. The same decoders read real
// program-made accounts in the LiteSVM send tests.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "solana/token_state.hpp"

namespace tollvane::solana {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first: 10'001 is 0x2711 and goes out as 11 27. The shift leaves at most 0xff, so
// nothing is lost in the narrowing.
void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(v & 0xff);
  out.push_back(v >> 8);
}

// Also low byte first: 5000 is 0x1388, so it goes out as 88 13 followed by six zero bytes.
void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The 82 bytes start as zeros and two are set: the decimals at 44 and the initialized flag at 45.
// Clearing byte 45 again is how a later test gets an uninitialized mint.
Bytes spl_mint(std::uint8_t decimals) {
  Bytes mint(82);
  mint[44] = decimals;
  mint[45] = 1;
  return mint;
}

// A Token-2022 mint or account: the base padded to 165 bytes, the type byte,
// then each (type, value) entry.
Bytes with_extensions(Bytes base, std::uint8_t type,
                      const std::vector<std::pair<std::uint16_t, Bytes>>& entries) {
  // resize fills with zeros, so an 82-byte mint gains 83 padding bytes while a 165-byte account
  // keeps its content. Either way the type byte lands at index 165 and the first entry starts at
  // 166.
  base.resize(165);
  base.push_back(type);
  for (const auto& [kind, value] : entries) {
    put_u16(base, kind);
    // The length counts the value alone, not the four bytes of type and length before it. An empty
    // value therefore still takes four bytes.
    put_u16(base, static_cast<std::uint16_t>(value.size()));
    base.insert(base.end(), value.begin(), value.end());
  }
  return base;
}

Bytes fee_config(std::uint64_t older_epoch, std::uint64_t older_max, std::uint16_t older_bps,
                 std::uint64_t newer_epoch, std::uint64_t newer_max, std::uint16_t newer_bps) {
  // The filler is not zero, so a decoder that reads a schedule too early gets visibly wrong
  // numbers. In all the value is 72 + 2 * (8 + 8 + 2) = 108 bytes, which is why 107 serves as the
  // short one below.
  Bytes out(72, 0xab);  // authorities and the withheld amount
  put_u64(out, older_epoch);
  put_u64(out, older_max);
  put_u16(out, older_bps);
  put_u64(out, newer_epoch);
  put_u64(out, newer_max);
  put_u16(out, newer_bps);
  return out;
}

// The states used here are 0 for uninitialized, 1 for usable and 2 for frozen. The remaining bytes
// stay zero.
Bytes token_account(std::uint64_t amount, std::uint8_t state) {
  Bytes account(165);
  std::fill_n(account.begin(), 32, 0x11);       // mint
  std::fill_n(account.begin() + 32, 32, 0x22);  // owner
  // The amount follows the two 32-byte keys, so it fills bytes 64 to 71, low byte first.
  for (int i = 0; i < 8; ++i) account[64 + i] = static_cast<std::uint8_t>(amount >> (8 * i));
  account[108] = state;
  return account;
}

TEST(SolanaTokenState, MintsAndTheExtensionsThatShapeATransfer) {
  auto plain = decode_mint(spl_mint(6), false);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(plain->decimals, 6);
  // A plain SPL account is the bare 165 bytes. Under Token-2022 the type byte and one empty
  // ImmutableOwner entry are added: 165 + 1 + 4 = 170.
  EXPECT_EQ(associated_account_size(*plain, false), 165u);
  EXPECT_EQ(associated_account_size(*decode_mint(spl_mint(6), true), true), 170u);

  const Bytes hook_program(32, 0x77);
  // A hook value is a 32-byte authority followed by the 32-byte hook program. The program half
  // decides whether the mint counts as hooked, as the all-zero program further down shows.
  Bytes hook(32, 0x01);
  hook.insert(hook.end(), hook_program.begin(), hook_program.end());
  // The entries are not in type order, and an empty one sits between longer ones, so each length
  // has to be honoured to reach the next entry. Value 2 in entry 6 is the frozen state that new
  // accounts start in.
  const auto rich = decode_mint(
      with_extensions(spl_mint(9), 1,
                      {{1, fee_config(0, 5000, 50, 3, 7000, 100)},
                       {9, {}},
                       {14, hook},
                       {6, {2}},
                       {26, Bytes(33, 0)},
                       {18, Bytes(64, 0x33)}}),  // a metadata pointer: no bearing on transfers
      true);
  ASSERT_TRUE(rich) << rich.error().message();
  EXPECT_EQ(rich->decimals, 9);
  ASSERT_TRUE(rich->transfer_fee);
  EXPECT_EQ(rich->transfer_fee->older, (TransferFee{0, 5000, 50}));
  EXPECT_EQ(rich->transfer_fee->newer, (TransferFee{3, 7000, 100}));
  EXPECT_TRUE(rich->non_transferable);
  EXPECT_TRUE(rich->transfer_hook);
  EXPECT_TRUE(rich->default_frozen);
  EXPECT_FALSE(rich->paused);
  // ImmutableOwner, TransferFeeAmount, NonTransferableAccount, TransferHookAccount,
  // PausableAccount.
  EXPECT_EQ(associated_account_size(*rich, true), 166u + 4 + 12 + 4 + 5 + 4);

  // The authority half stays set and the program half is cleared: a hook extension without a
  // program must not be reported as a transfer hook.
  Bytes no_hook(64, 0x01);
  std::fill(no_hook.begin() + 32, no_hook.end(), 0);
  Bytes paused(33, 0);
  // The pause flag is the last of the 33 bytes, after a 32-byte authority.
  paused[32] = 1;
  const auto quiet =
      decode_mint(with_extensions(spl_mint(0), 1, {{14, no_hook}, {26, paused}}), true);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->transfer_hook);
  EXPECT_TRUE(quiet->paused);
}

// The inputs are refused for their size, their initialized flag or their extension data. The
// message is compared too, so a case refused for some other reason still fails the test.
TEST(SolanaTokenState, MalformedMintsAndAccountsAreRefused) {
  Bytes uninitialized = spl_mint(6);
  uninitialized[45] = 0;
  Bytes padded = with_extensions(spl_mint(6), 1, {{9, {}}});
  padded[100] = 1;  // the padding before the type byte must be zero
  Bytes overrun = with_extensions(spl_mint(6), 1, {{9, {}}});
  overrun.insert(overrun.end(), {1, 0, 200, 0, 0});  // a 200-byte entry with one byte left
  // The limits are tested one step past the edge: 81 bytes against 82, 10'001 basis points against
  // 10'000, and a fee config of 107 bytes against 108. The 165-byte input is too long for a bare
  // mint and too short to hold a type byte.
  const struct {
    const char* name;
    Bytes data;
    bool token_2022;
    const char* error;
  } cases[] = {
      {"short", Bytes(81), true, "not a token mint"},
      {"an SPL mint with more bytes", with_extensions(spl_mint(6), 1, {}), false,
       "not a token mint"},
      {"account-sized", Bytes(165), true, "not a token mint"},
      {"uninitialized", uninitialized, false, "uninitialized token mint"},
      {"an account's type byte", with_extensions(spl_mint(6), 2, {}), true,
       "bad token extension data"},
      {"non-zero padding", padded, true, "bad token extension data"},
      {"entry past the end", overrun, true, "bad token extension data"},
      {"fee over 100 %", with_extensions(spl_mint(6), 1, {{1, fee_config(0, 1, 10'001, 0, 1, 1)}}),
       true, "bad token extension data"},
      {"short fee config", with_extensions(spl_mint(6), 1, {{1, Bytes(107)}}), true,
       "bad token extension data"},
  };
  for (const auto& c : cases) {
    const auto mint = decode_mint(c.data, c.token_2022);
    // This has to be a fatal check, because the next line reads the error, which a decoded mint
    // does not have.
    ASSERT_FALSE(mint) << c.name;
    EXPECT_EQ(mint.error().message(), c.error) << c.name;
  }
  EXPECT_EQ(decode_token_account(Bytes(164), false).error().message(), "not a token account");
  EXPECT_EQ(decode_token_account(token_account(1, 0), false).error().message(),
            "uninitialized token account");
  EXPECT_EQ(decode_token_account(spl_mint(6), true).error().message(), "not a token account");
}

TEST(SolanaTokenState, TokenAccountsTheirOwnerAmountStateAndMemoRule) {
  const auto frozen = decode_token_account(token_account(0x0102030405060708, 2), false);
  ASSERT_TRUE(frozen);
  // The eight bytes of the amount all differ, so a wrong byte order or offset changes the result.
  EXPECT_EQ(frozen->amount, 0x0102030405060708u);
  EXPECT_TRUE(frozen->frozen);
  // Joining the first and last byte checks both ends at once: a mint read one byte late would end
  // in an owner byte and give 0x11 | 0x22 = 0x33.
  EXPECT_EQ(frozen->mint.front() | frozen->mint.back(), 0x11);
  EXPECT_EQ(frozen->owner.front() | frozen->owner.back(), 0x22);
  EXPECT_FALSE(frozen->memo_required);

  // The memo entry comes last, so the decoder has to step over an empty value and an 8-byte value
  // before it finds the flag.
  const auto memo = decode_token_account(
      with_extensions(token_account(5, 1), 2, {{7, {}}, {2, Bytes(8)}, {8, {1}}}), true);
  ASSERT_TRUE(memo) << memo.error().message();
  EXPECT_FALSE(memo->frozen);
  EXPECT_TRUE(memo->memo_required);
}

TEST(SolanaTokenState, TransferFeesRoundUpAndStopAtTheMaximum) {
  // Each schedule is its first epoch, its maximum fee and its rate in basis points. The fee is
  // amount * rate / 10'000 rounded up, then capped: 10'001 at 100 gives 100.01, so 101, while
  // 100'000 at 250 gives 2'500, cut to 50. UINT64_MAX times 100 does not fit in 64 bits, so the
  // last case also catches a product that wraps.
  const TransferFeeConfig config{.older = {0, 1'000, 100}, .newer = {10, 50, 250}};
  const struct {
    std::uint64_t epoch, amount, fee;
  } cases[] = {
      {0, 0, 0},
      {0, 1, 1},  // 1 % of 1, rounded up
      {0, 10'000, 100},
      {0, 10'001, 101},
      {9, 1'000'000, 1'000},  // capped by the older maximum
      {10, 1'000, 25},
      {11, 100'000, 50},  // the newer schedule from its epoch on
      {0, UINT64_MAX, 1'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transfer_fee_for(config, c.epoch, c.amount), c.fee) << c.epoch << " " << c.amount;
  }
  // A zero rate costs nothing even though the maximum is 9, so the maximum is a cap and not a
  // minimum.
  EXPECT_EQ(transfer_fee_for({.older = {0, 9, 0}, .newer = {0, 9, 0}}, 0, 5'000), 0u);
}

std::string base64(const Bytes& bytes) {
  // The length libsodium reports includes the closing NUL that sodium_bin2base64 writes, hence the
  // pop_back before returning.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

TEST(SolanaTokenState, AccountInfoRepliesOfEveryShape) {
  // A complete reply that the refused ones below are copied from, each with one member spoiled.
  // Its data is an array of the text and the encoding name, so index 0 is the text.
  const Json good{{"context", {{"slot", 1}}},
                  {"value",
                   {{"lamports", 2039280},
                    {"owner", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},
                    {"data", {base64(token_account(9, 1)), "base64"}},
                    {"executable", false},
                    {"rentEpoch", 0}}}};
  const auto info = decode_account_info(good);
  // There are two levels to check: the outer one says the reply was understood, the inner one that
  // the account exists.
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->lamports, 2039280u);
  EXPECT_EQ((*info)->data, token_account(9, 1));
  EXPECT_EQ((*info)->owner[0], 6);  // the SPL Token program id's first byte
  EXPECT_FALSE((*info)->executable);

  // A null value is a proper answer meaning there is no such account, so it decodes to an empty
  // result and not to an error.
  const auto missing = decode_account_info(Json{{"value", nullptr}});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  Json bad_data = good;
  bad_data["value"]["data"][0] = "not base64!";
  Json json_parsed = good;
  json_parsed["value"]["data"] = Json{{"parsed", {}}};
  Json bad_owner = good;
  // The digit 0 is not in the base58 alphabet, so this cannot be read as a key.
  bad_owner["value"]["owner"] = "0x00";
  for (const Json& reply : {Json::array(), Json{{"value", 5}}, bad_data, json_parsed, bad_owner}) {
    const auto decoded = decode_account_info(reply);
    ASSERT_FALSE(decoded) << reply.dump();
    EXPECT_EQ(decoded.error().message(), "bad getAccountInfo response");
  }
}

}  // namespace
}  // namespace tollvane::solana
